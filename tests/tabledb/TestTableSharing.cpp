// Two programs on one table: real processes.
#include "TableDb.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <sqlite3.h>

using namespace tabledb;

namespace {

class TableSharingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = dir.path();
        execSql(folder, "CREATE TABLE \"Shared.DB\" (Id INTEGER, Tag CHAR(10), Counter INTEGER, PRIMARY KEY(Id, Tag))");
    }

    QProcess* start(const QStringList& args)
    {
        auto* p = new QProcess;
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QStringLiteral(TABLEDB_WRITER), args);
        EXPECT_TRUE(p->waitForStarted());
        procs.emplace_back(p);
        return p;
    }

    QTemporaryDir dir;
    QString folder;
    std::vector<std::unique_ptr<QProcess>> procs;
};

TEST_F(TableSharingTest, TwoProgramsWritingAtOnceLoseNothing)
{
    {
        Table t(folder, "Shared.DB");
        t.open();
        t.append();
        t.fieldByName("Id").setAsInteger(0);
        t.fieldByName("Tag").setAsString("C");
        t.fieldByName("Counter").setAsInteger(0);
        t.post();
    }
    QProcess* a = start({"append", folder, "Shared.DB", "300", "A"});
    QProcess* b = start({"append", folder, "Shared.DB", "300", "B"});
    QProcess* c = start({"bump", folder, "Shared.DB", "100"});
    QProcess* d = start({"bump", folder, "Shared.DB", "100"});
    for (QProcess* p : {a, b, c, d}) {
        ASSERT_TRUE(p->waitForFinished(120000));
        EXPECT_EQ(p->exitCode(), 0);
    }
    Table t(folder, "Shared.DB");
    t.open();
    EXPECT_EQ(t.recordCount(), 601);
    ASSERT_TRUE(t.findKey({0, "C"}));
    EXPECT_EQ(t.fieldByName("Counter").asInteger(), 200);
}

TEST_F(TableSharingTest, LockHeldElsewhereGivesBusyAfterTheBoundedWait)
{
    QProcess* holder = start({"hold", folder, "Shared.DB", "4000"});
    ASSERT_TRUE(holder->waitForReadyRead(10000));
    ASSERT_TRUE(holder->readAll().startsWith("locked"));
    const int saved = busyTimeout();
    setBusyTimeout(300);
    Table t(folder, "Shared.DB");
    t.open(); // reading goes on while another program writes
    t.append();
    t.fieldByName("Id").setAsInteger(1);
    try {
        t.post();
        ADD_FAILURE() << "posted through a held lock";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Busy) << e.what();
    }
    EXPECT_EQ(t.state(), TableState::Insert); // nothing lost: the row can be posted again
    EXPECT_THROW(renameTable(folder, "Shared.DB", "Other.DB"), DatabaseError);
    setBusyTimeout(saved);
    ASSERT_TRUE(holder->waitForFinished(20000));
    t.post();
    EXPECT_EQ(t.recordCount(), 1);
}

// Two programs creating the same table at the same moment: every round ends
// with one whole table, and no program reports a table that is not there.
TEST(TableCreation, TwoProgramsCreatingOneTableAtOnce)
{
    for (const std::string mode : {"create", "createplain"}) {
        const bool whole = mode == "create"; // the table with its index, or CREATE TABLE alone
        for (int round = 0; round < 30; ++round) {
            SCOPED_TRACE(mode + ", round " + std::to_string(round));
            QTemporaryDir dir;
            const QString folder = dir.path();
            std::vector<std::unique_ptr<QProcess>> procs;
            for (int i = 0; i < 2; ++i) {
                procs.emplace_back(new QProcess);
                procs.back()->start(QStringLiteral(TABLEDB_WRITER), {QString::fromStdString(mode), folder, "Race.DB"});
                ASSERT_TRUE(procs.back()->waitForStarted());
            }
            QFile go(folder + "/go");
            ASSERT_TRUE(go.open(QIODevice::WriteOnly));
            go.close();
            int created = 0;
            for (auto& p : procs) {
                ASSERT_TRUE(p->waitForFinished(30000));
                const QByteArray out = p->readAllStandardOutput();
                if (out.startsWith("created")) {
                    ++created;
                } else if (whole) {
                    EXPECT_TRUE(out.startsWith("exists")) << out.toStdString();
                } else {
                    EXPECT_TRUE(p->readAllStandardError().contains("already exists"));
                }
                if (whole) {
                    EXPECT_EQ(p->exitCode(), 0);
                }
            }
            EXPECT_EQ(created, 1);
            const TableInfo info = describeTable(folder, "Race.DB");
            EXPECT_EQ(info.fields.size(), 2u);
            if (whole) {
                ASSERT_EQ(info.indexes.size(), 2u);
                EXPECT_EQ(info.indexes[1].name, "byName");
            }
            QFile::remove(folder + "/go");
            EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                      QStringList{"Race.DB"});
        }
    }
}

} // namespace

namespace {

// Rows of the file at a path, read with SQLite itself, not through the engine.
QStringList rowsInFile(const QString& path)
{
    QStringList out;
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT Id || ':' || Tag FROM data ORDER BY Id", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close_v2(db);
    return out;
}

// A program that had a table open while another put a new file in its place
// (as a table rebuild does) writes into the new file, never into the old one.
TEST_F(TableSharingTest, WritesAfterTheTableFileWasReplacedGoIntoTheNewFile)
{
    const QString path = tablePath(folder, "Shared.DB");
    Table t(folder, "Shared.DB");
    t.open();
    t.append();
    t.fieldByName("Id").setAsInteger(1);
    t.fieldByName("Tag").setAsString("OLD");
    t.post();

    // The new file: the same table with one row of its own, moved into place.
    QTemporaryDir other;
    execSql(other.path(), "CREATE TABLE \"Shared.DB\" (Id INTEGER, Tag CHAR(10), Counter INTEGER, PRIMARY KEY(Id, Tag))");
    execSql(other.path(), "INSERT INTO \"Shared.DB\" (Id, Tag) VALUES (7, 'NEW')");
    const QString fresh = tablePath(other.path(), "Shared.DB");
    ASSERT_EQ(rowsInFile(fresh), QStringList{"7:NEW"});
    for (const char* s : {"-wal", "-shm"}) QFile::remove(path + s);
    ASSERT_EQ(::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()), 0);

    // A post, an edit, a delete and an SQL statement, each after the swap.
    t.append();
    t.fieldByName("Id").setAsInteger(2);
    t.fieldByName("Tag").setAsString("POST");
    t.post();
    execSql(folder, "INSERT INTO \"Shared.DB\" (Id, Tag) VALUES (3, 'SQL')");
    Table again(folder, "Shared.DB");
    again.open();
    ASSERT_TRUE(again.findKey({7, QStringLiteral("NEW")}));
    again.edit();
    again.fieldByName("Counter").setAsInteger(5);
    again.post();
    EXPECT_EQ(rowsInFile(path), (QStringList{"2:POST", "3:SQL", "7:NEW"}));
    EXPECT_EQ(execSql(folder, "SELECT Counter FROM \"Shared.DB\" WHERE Id = 7").rows.at(0).at(0).toInt(), 5);
}

} // namespace
