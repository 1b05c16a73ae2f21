// The automatic repair of a data folder.
#include "TuFixture.h"

#include <MessageBox.h>
#include <RepairTable.h>
#include <Tu.h>

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

QByteArray digest(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1);
}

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

TEST_F(RepairTest, DamagedTablesAreRebuiltAndTheRepairFolderEmptiedAfterwards)
{
    tutest::makeOrders(data, QStringLiteral("Orders.DB"), 30);
    tutest::breakIndex(data + QStringLiteral("Orders.DB"));
    tutest::makeOrders(data, QStringLiteral("Empty.DB"), 0);
    tutest::makeOrders(data, QStringLiteral("Healthy.DB"), 5);
    // Left over from an earlier run.
    QDir().mkpath(repairFolder());
    tutest::writeJunk(repairFolder() + QStringLiteral("old.txt"));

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
    EXPECT_EQ(repair.utility()->tProbTableName(), repairFolder() + QStringLiteral("RPOBLEMS.DB"));
    EXPECT_TRUE(tutest::filesIn(repairFolder()).isEmpty()) << "setting the folder empties it";

    ASSERT_TRUE(repair.FixAll());
    verified.sort();
    // The empty healthy table is taken as repaired without a verification.
    EXPECT_EQ(verified, (QStringList{"Healthy.DB", "Orders.DB"}));
    EXPECT_EQ(tutest::rowCount(data + QStringLiteral("Orders.DB")), 30);
    EXPECT_TRUE(tutest::filesIn(repairFolder()).isEmpty());

    TTUtility check;
    check.setTableName(data + QStringLiteral("Orders.DB"));
    check.Verify();
    EXPECT_EQ(check.VerifyErrorLevel(), 0);
}

TEST_F(RepairTest, AHeaderProblemFailsTheRunAndKeepsTheRepairFolder)
{
    tutest::makeOrders(data, QStringLiteral("Orders.DB"), 10);
    tutest::breakStructure(data + QStringLiteral("Orders.DB"));
    const QByteArray before = digest(data + QStringLiteral("Orders.DB"));
    RepairDataTables(nullptr, data);
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Table Repair Failed.")});
    EXPECT_EQ(digest(data + QStringLiteral("Orders.DB")), before);

    // A file that is no table fails it too.
    boxes.clear();
    QFile::remove(data + QStringLiteral("Orders.DB"));
    tutest::writeJunk(data + QStringLiteral("Junk.DB"));
    RepairDataTables(nullptr, data);
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Table Repair Failed.")});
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
