// The automatic repair of a data folder.
#include "TuFixture.h"

#include <Clock.h>
#include <MessageBox.h>
#include <RepairTable.h>
#include <TableFixture.h>
#include <Tu.h>

#include <gtest/gtest.h>

#include <Meter.h>
#include <Rebdlg.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

namespace {

class RepairTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        data = dir.path() + QStringLiteral("/DATA/");
        QDir().mkpath(data);
    }
    QString repairFolder() const { return data + QStringLiteral("Repair/"); }

    QTemporaryDir dir;
    QString data;
    lum::ScriptedMessages boxes;
};

TEST(TableRepairSkipList, IsComparedWithoutRegardToCase)
{
    for (const char* name : {"ZebGetDeal.db", "ZEBGROUPS.DB", "zebwebsuite.db", "import.DB", "Import.db"})
        EXPECT_TRUE(TTableRepair::IsSkipped(QLatin1String(name))) << name;
    for (const char* name : {"Import2.db", "Company.DB", "ZebGetDeal.dbx", ""})
        EXPECT_FALSE(TTableRepair::IsSkipped(QLatin1String(name))) << name;
}

TEST_F(RepairTest, AFolderOfSkippedTablesIsReportedRepairedUntouched)
{
    // Not tables at all: touching any of them would fail the run.
    const QStringList names{"ZebGetDeal.db", "ZebGroups.DB", "ZEBWEBSUITE.db", "import.DB"};
    for (const QString& n : names)
        tutest::writeJunk(data + n);
    RepairDataTables(nullptr, data);
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Table Repair Successful.")});
    EXPECT_EQ(boxes.boxes().at(0).type, lum::MsgType::Information);
    for (const QString& n : names)
        EXPECT_EQ(QFile(data + n).size(), 4096) << n.toStdString();
    EXPECT_TRUE(QDir(repairFolder()).exists());
    EXPECT_TRUE(tutest::filesIn(repairFolder()).isEmpty());
}

TEST_F(RepairTest, DamagedTablesAreRebuiltAndTheirBackupsKept)
{
    tutest::makeOrders(data, QStringLiteral("Orders.DB"), 30);
    tutest::breakIndex(data + QStringLiteral("Orders.DB"));
    tutest::makeOrders(data, QStringLiteral("Empty.DB"), 0);
    tutest::makeOrders(data, QStringLiteral("Healthy.DB"), 5);
    // Left over from an earlier run: it stays.
    QDir().mkpath(repairFolder());
    tutest::writeJunk(repairFolder() + QStringLiteral("old.txt"));
    const QByteArray ordersBefore = tutest::tableDigest(data + QStringLiteral("Orders.DB"));

    TTableRepair repair;
    QStringList verified;
    repair.utility()->OnInfoVerReb = [&](QObject*, const QString& m, TUVerRebProcess, bool&) {
        if (m.startsWith(QStringLiteral("VERIFYING TABLE")))
            verified << QDir(data).relativeFilePath(m.section(QLatin1Char(':'), 1));
    };
    repair.setAltSourceDirectory(data);
    repair.setSourceDirectory(data);
    repair.setRepairTempPath(data + QStringLiteral("Repair"));
    EXPECT_EQ(repair.BackupDirectory(), repairFolder());
    EXPECT_EQ(repair.utility()->tProbTableName(), repairFolder() + QStringLiteral("PROBLEMS.DB"));
    EXPECT_EQ(tutest::filesIn(repairFolder()), QStringList{"old.txt"});

    ASSERT_TRUE(repair.FixAll());
    verified.sort();
    // The empty healthy table is checked but not rebuilt.
    EXPECT_EQ(verified, (QStringList{"Healthy.DB", "Orders.DB"}));
    EXPECT_EQ(tutest::rowCount(data + QStringLiteral("Orders.DB")), 30);
    // The backups of both rebuilt tables and the earlier file; the error
    // table was the run's scratch.
    EXPECT_EQ(tutest::filesIn(repairFolder()), (QStringList{"_Healthy.DB", "_Orders.DB", "old.txt"}));
    EXPECT_EQ(tutest::tableDigest(repairFolder() + QStringLiteral("_Orders.DB")), ordersBefore);
    ASSERT_EQ(repair.Results().size(), 2);
    for (const auto& r : repair.Results())
        EXPECT_EQ(r.Totals.Lost, 0) << r.TableName.toStdString();

    TTUtility check;
    check.setTableName(data + QStringLiteral("Orders.DB"));
    check.Verify();
    EXPECT_EQ(check.VerifyErrorLevel(), 0);
}

// Each run of the menu entry writes into a folder of its own and tells where;
// rows set aside and the backups outlive a successful run and the next one.
TEST_F(RepairTest, EveryRunKeepsItsBackupsAndSetAsideRowsInAFolderOfItsOwn)
{
    const QString orders = tufix::makeOrders(data, QStringLiteral("Orders.DB"), 40);
    tufix::addRowPastKeyCheck(orders, tufix::orderRow(7));
    const QByteArray damaged = tutest::tableDigest(orders);
    const QString inquiries = tufix::makeInquiries(data, 25);
    QDir().mkpath(repairFolder());
    tutest::writeJunk(repairFolder() + QStringLiteral("_Orders.DB")); // an old run's flat backup

    lum::FixedClock clock(QDateTime(QDate(2026, 12, 13), QTime(3, 15, 0)));
    RepairDataTables(nullptr, data);
    const QString run = repairFolder() + QStringLiteral("20261213-031500/");
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].type, lum::MsgType::Information);
    EXPECT_EQ(boxes.texts()[0], QStringLiteral("Table Repair Successful.\n\n"
                                               "2 tables rebuilt: 65 rows kept, 1 set aside, none lost.\n"
                                               "Orders.DB: set aside 1 in KEYVIOL_Orders.DB.\n"
                                               "\nNothing is deleted. The backups and set-aside rows of this run:\n%1")
                                    .arg(QDir::toNativeSeparators(run)));
    EXPECT_EQ(tutest::filesIn(run), (QStringList{"KEYVIOL_Orders.DB", "_LumInquiry.DB", "_Orders.DB"}));
    EXPECT_EQ(tutest::tableDigest(run + QStringLiteral("_Orders.DB")), damaged);
    EXPECT_EQ(tufix::readRows(run + QStringLiteral("KEYVIOL_Orders.DB")).size(), 1u);
    EXPECT_EQ(tutest::rowCount(orders), 40);
    EXPECT_EQ(tutest::rowCount(inquiries), 25);
    EXPECT_EQ(QFile(repairFolder() + QStringLiteral("_Orders.DB")).size(), 4096);

    // A second run in the same second gets a folder of its own; the first stays.
    boxes.clear();
    RepairDataTables(nullptr, data);
    const QString second = repairFolder() + QStringLiteral("20261213-031500-2/");
    EXPECT_TRUE(boxes.texts().value(0).endsWith(QDir::toNativeSeparators(second))) << boxes.texts().value(0).toStdString();
    EXPECT_EQ(tutest::filesIn(second), (QStringList{"_LumInquiry.DB", "_Orders.DB"}));
    EXPECT_EQ(tutest::tableDigest(run + QStringLiteral("_Orders.DB")), damaged);
    EXPECT_EQ(tufix::readRows(run + QStringLiteral("KEYVIOL_Orders.DB")).size(), 1u);
}

// Rows that could not be copied make the run no success: the clerk is told
// how many are missing and where the table as it was is kept.
TEST_F(RepairTest, ARunThatLostRowsSaysHowManyAndWhereTheBackupIs)
{
    const QString orders = tufix::makeOrders(data, QStringLiteral("Orders.DB"), 600);
    const auto leaves = tufix::leafPages(orders, QStringLiteral("data"));
    ASSERT_GT(leaves.size(), 3u);
    // A leaf page of rows in the middle is overwritten; the key's index still
    // counts every row.
    const auto& leaf = leaves[leaves.size() / 2];
    tufix::flipBytes(orders, (leaf.number - 1) * tufix::pageSize(orders), tufix::pageSize(orders));
    const QByteArray damaged = tutest::tableDigest(orders);

    lum::FixedClock clock(QDateTime(QDate(2026, 12, 13), QTime(4, 0, 0)));
    RepairDataTables(nullptr, data);
    const QString run = repairFolder() + QStringLiteral("20261213-040000/");
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].type, lum::MsgType::Warning);
    const QString text = boxes.texts()[0];
    const int kept = tutest::rowCount(orders);
    const int lost = 600 - kept;
    ASSERT_GT(lost, 0);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Table Repair could not recover every row: %1 rows missing.").arg(lost)))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Orders.DB: %1 rows missing; the table as it was is kept in _Orders.DB.")
                                  .arg(lost)))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(QDir::toNativeSeparators(run)));
    EXPECT_EQ(tutest::tableDigest(run + QStringLiteral("_Orders.DB")), damaged);
}

// The menu entry's run shows the status windows, which move while the work
// runs off the window thread; Abort ends the run quietly with the table as
// it was.
TEST_F(RepairTest, TheStatusWindowsMoveDuringARunAndAbortEndsItQuietly)
{
    tutest::makeOrders(data, QStringLiteral("Orders.DB"), 150000);
    QList<int> seen;
    bool abort = false;
    QTimer timer;
    timer.setInterval(2);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* f = qobject_cast<TFormRebuildStatus*>(w);
            if (!f || !f->isVisible())
                continue;
            const int v = f->meter()->Progress();
            if (v > 0 && v < 100 && (seen.isEmpty() || seen.last() != v))
                seen << v;
            if (abort && v > 0)
                QTest::mouseClick(f->findChild<QPushButton*>(QStringLiteral("cmdAbort")), Qt::LeftButton);
        }
    });
    timer.start();
    RepairDataTables(nullptr, data);
    EXPECT_GE(seen.size(), 3);
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_TRUE(boxes.texts()[0].startsWith(QStringLiteral("Table Repair Successful.\n\n1 table rebuilt: 150,000 rows kept")))
        << boxes.texts()[0].toStdString();

    boxes.clear();
    abort = true;
    const QByteArray before = tutest::tableDigest(data + QStringLiteral("Orders.DB"));
    RepairDataTables(nullptr, data);
    timer.stop();
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_EQ(tutest::tableDigest(data + QStringLiteral("Orders.DB")), before);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
}

TEST_F(RepairTest, AHeaderProblemFailsTheRunAndKeepsTheRepairFolder)
{
    tutest::makeOrders(data, QStringLiteral("Orders.DB"), 10);
    tutest::breakStructure(data + QStringLiteral("Orders.DB"));
    const QByteArray before = tutest::tableDigest(data + QStringLiteral("Orders.DB"));
    RepairDataTables(nullptr, data);
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_TRUE(boxes.texts()[0].startsWith(QStringLiteral("Table Repair Failed.\nOrders.DB could not be repaired")))
        << boxes.texts()[0].toStdString();
    EXPECT_EQ(tutest::tableDigest(data + QStringLiteral("Orders.DB")), before);

    // A file that is no table fails it too.
    boxes.clear();
    QFile::remove(data + QStringLiteral("Orders.DB"));
    tutest::writeJunk(data + QStringLiteral("Junk.DB"));
    RepairDataTables(nullptr, data);
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_TRUE(boxes.texts()[0].startsWith(QStringLiteral("Table Repair Failed.\nJunk.DB could not be repaired")));
}

// Damage to the file header or above the rows leaves every row on its page:
// the menu's run rebuilds such a table (also one whose rows cannot be
// counted any more) and keeps every row.
TEST_F(RepairTest, TablesWithADamagedFileHeaderOrRootPageKeepEveryRow)
{
    struct Case {
        const char* name;
        std::function<void(const QString&)> damage;
    };
    const Case cases[] = {
        {"format mark", [](const QString& p) { tufix::flipBytes(p, 0, 4); }},
        {"first page's kind", [](const QString& p) { tufix::flipBytes(p, 100, 1); }},
        {"page count", [](const QString& p) { tufix::flipBytes(p, 28, 4); }},
        {"root page of the rows",
         [](const QString& p) { tufix::flipBytes(p, (tufix::rootPage(p, "data") - 1) * tufix::pageSize(p), 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(data).removeRecursively();
        QDir().mkpath(data);
        const QString orders = tufix::makeOrders(data, QStringLiteral("Orders.DB"), 500);
        c.damage(orders);
        boxes.clear();
        RepairDataTables(nullptr, data);
        ASSERT_EQ(boxes.texts().size(), 1);
        EXPECT_TRUE(boxes.texts()[0].startsWith(
            QStringLiteral("Table Repair Successful.\n\n1 table rebuilt: 500 rows kept, 0 set aside, none lost.")))
            << boxes.texts()[0].toStdString();
        EXPECT_EQ(tufix::readRows(orders).size(), 500u);
        TTUtility check;
        check.setTableName(orders);
        check.Verify();
        EXPECT_EQ(check.VerifyErrorLevel(), 0);
    }
}

TEST_F(RepairTest, BadFoldersEndTheRunQuietly)
{
    TTableRepair repair;
    try {
        repair.setSourceDirectory(data + QStringLiteral("missing"));
        FAIL() << "no error";
    } catch (const EAbort& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QStringLiteral("Invalid directory %1 in SetSourceDirectory").arg(data + QStringLiteral("missing/")));
    }
    EXPECT_THROW(repair.FixAll(), EAbort);
    repair.setSourceDirectory(data);
    EXPECT_THROW(repair.FixAll(), EAbort); // no alternate source yet

    RepairDataTables(nullptr, data + QStringLiteral("missing"));
    EXPECT_TRUE(boxes.texts().isEmpty());
}

} // namespace
