// The table utility component over real table files and the real utility
// library.
#include "TuFixture.h"

#include <Rebdlg.h>
#include <Tu.h>
#include <TuSession.h>
#include <Verdlg.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Each test gets its own temporary folder, so table and backup files never leak between tests.
class TuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stops the test at once if the temporary folder could not be made, so folder is never an
        // empty path.
        ASSERT_TRUE(dir.isValid());
        folder = dir.path();
    }
    QString path(const QString& name) const { return folder + QLatin1Char('/') + name; }

    // Runs VerifyRebuild and returns its step messages.
    QStringList verifyRebuild(TTUtility& tu, int abortAt = -1)
    {
        QStringList messages;
        // The index checked is that of the message just added, counted from zero: abortAt 0 sets
        // abort on the first message. The default -1 never matches, because the size is at least 1
        // after the append.
        tu.OnInfoVerReb = [&](QObject*, const QString& m, TUVerRebProcess, bool& abort) {
            messages << m;
            if (messages.size() - 1 == abortAt)
                abort = true;
        };
        tu.VerifyRebuild();
        return messages;
    }

    QTemporaryDir dir;
    QString folder;
};

// Returns the message of an ETUtilityError thrown by f, or "<no error>" when f returns normally,
// so a missing throw shows up as a plain string mismatch. Any other exception passes through.
template <typename F> QString errorOf(F&& f)
{
    try {
        f();
    } catch (const ETUtilityError& e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

TEST_F(TuTest, ScratchTableNamesFollowTheirRules)
{
    TTUtility tu;
    EXPECT_EQ(tu.tErrTableName(), QStringLiteral("__TUERR.DB"));
    EXPECT_EQ(tu.tKeyVTableName(), QStringLiteral("KEYVIOL.DB"));
    EXPECT_EQ(tu.tProbTableName(), QStringLiteral("PROBLEMS.DB"));

    // Without a folder they go to the session's private folder.
    tu.settKeyVTableName(QStringLiteral("KV.DB"));
    // The library name of the key-violation table loses its extension, while the error table keeps
    // ".DB".
    EXPECT_EQ(tu.libKeyVTableName(), tableutil::privateDir() + QStringLiteral("/KV"));
    EXPECT_EQ(tu.libErrTableName(), tableutil::privateDir() + QStringLiteral("/__TUERR.DB"));

    // The extension is replaced by ".DB"; only the real extension goes.
    tu.settProbTableName(path(QStringLiteral("PROB.TMP")));
    // Only the last suffix is swapped: PROB.TMP becomes PROB.DB, and A.DBF.DB stays as it is
    // because its last suffix is already ".DB".
    EXPECT_EQ(tu.tProbTableName(), path(QStringLiteral("PROB.DB")));
    tu.settProbTableName(path(QStringLiteral("A.DBF.DB")));
    EXPECT_EQ(tu.tProbTableName(), path(QStringLiteral("A.DBF.DB")));

    // Empty names fall back to their defaults.
    tu.settErrTableName(QString());
    EXPECT_EQ(tu.tErrTableName(), QStringLiteral("__TUERR.DB"));
    tu.settKeyVTableName(QString());
    // After an empty name, the key-violation default comes back placed in the private folder,
    // while the error default stays a bare name.
    EXPECT_EQ(tu.tKeyVTableName(), tableutil::privateDir() + QStringLiteral("/KEYVIOL.DB"));

    // A folder that does not exist clears the name.
    EXPECT_EQ(errorOf([&] { tu.settKeyVTableName(path(QStringLiteral("nowhere/KV.DB"))); }),
              QStringLiteral("Invalid directory path"));
    // The refused name does not leave the earlier KV.DB in place; the name ends up empty.
    EXPECT_TRUE(tu.tKeyVTableName().isEmpty());
}

TEST_F(TuTest, MissingFilesAndAMissingLibraryAreRefused)
{
    TTUtility tu;
    EXPECT_EQ(errorOf([&] { tu.setTableName(path(QStringLiteral("NONE.DB"))); }), QStringLiteral("Table not found."));
    // A refused table name is not kept, and neither is the previous one.
    EXPECT_TRUE(tu.TableName().isEmpty());
    EXPECT_EQ(errorOf([&] { tu.setAltStructName(path(QStringLiteral("NONE"))); }),
              QStringLiteral("Invalid file name or file does not exist;"));
    tu.setAltStructAlways(true);
    EXPECT_EQ(errorOf([&] { tu.setAltStructName(QString()); }),
              QStringLiteral("If GetStructAlways is true then GetStructName must be specified"));
    // Verify with no table chosen is refused before any work.
    EXPECT_EQ(errorOf([&] { tu.Verify(); }), QStringLiteral("Invalid TUVerify parameters"));
    EXPECT_EQ(errorOf([&] { tu.Rebuild(nullptr); }), QStringLiteral("Invalid table description pointer parameter"));

    // Points the library at a file that does not exist in the temporary folder, so constructing a
    // utility throws. The path is cleared afterwards, because this setting is not tied to one
    // utility and would reach later tests.
    tableutil::setUtilityLibraryPath(path(QStringLiteral("libtutil32.so")));
    EXPECT_EQ(errorOf([&] { TTUtility missing; }), QStringLiteral("Unable to Load TUTIL32.DLL"));
    tableutil::setUtilityLibraryPath(QString());
}

TEST_F(TuTest, TableInformationAndTheDefaultBackup)
{
    tutest::makeOrders(folder, QStringLiteral("ORDERS.DB"), 25);
    TTUtility tu;
    tu.setTableName(path(QStringLiteral("ORDERS.DB")));
    const TTableInfo& info = tu.TableInfo();
    EXPECT_EQ(info.TableType, QStringLiteral("Paradox"));
    // Three fields: OrderNo, Customer and Amount, as makeOrders declares them.
    EXPECT_EQ(info.FieldCount, 3);
    EXPECT_EQ(info.RecordCount, 25);
    EXPECT_GT(info.RecordSize, 0);
    EXPECT_TRUE(info.Rebuildable);
    EXPECT_EQ(tu.VerifyErrorLevel(), 0);
    // The default backup sits beside the table with "_" added to the base name: ORDERS.DB becomes
    // ORDERS_.DB.
    EXPECT_EQ(tu.tBkUpTableName(), path(QStringLiteral("ORDERS_.DB")));
    // The header check leaves nothing behind.
    EXPECT_FALSE(QFileInfo::exists(tableutil::privateDir() + QStringLiteral("/__TMP.DB")));
}

TEST_F(TuTest, ASecondTableNeverReusesTheFirstTablesBackup)
{
    QDir(folder).mkdir(QStringLiteral("BACKUP"));
    tutest::makeOrders(folder, QStringLiteral("ONE.DB"), 3);
    tutest::makeOrders(folder, QStringLiteral("TWO.DB"), 3);
    TTUtility tu;
    tu.setTableName(path(QStringLiteral("ONE.DB")));
    tu.settBkUpTableName(path(QStringLiteral("BACKUP/ONE_.DB")));
    // A failed choice in between must not make the old name stick either.
    EXPECT_THROW(tu.setTableName(path(QStringLiteral("GONE.DB"))), ETUtilityError);
    tu.setTableName(path(QStringLiteral("TWO.DB")));
    // The chosen BACKUP folder is kept, but the file name follows the new table: ONE_.DB turns
    // into TWO_.DB, even with the refused GONE.DB in between.
    EXPECT_EQ(tu.tBkUpTableName(), path(QStringLiteral("BACKUP/TWO_.DB")));

    // Without a chosen folder the default follows the table.
    TTUtility plain;
    plain.setTableName(path(QStringLiteral("ONE.DB")));
    plain.setTableName(path(QStringLiteral("TWO.DB")));
    EXPECT_EQ(plain.tBkUpTableName(), path(QStringLiteral("TWO_.DB")));
}

TEST_F(TuTest, VerifyRebuildOfAHealthyTableSaysNoRebuildRequired)
{
    tutest::makeOrders(folder, QStringLiteral("ORDERS.DB"), 10);
    TTUtility tu;
    tu.setTableName(path(QStringLiteral("ORDERS.DB")));
    const QStringList messages = verifyRebuild(tu);
    EXPECT_EQ(messages, (QStringList{QStringLiteral("VERIFYING TABLE            :") + tu.TableName(),
                                     QStringLiteral("NO REBUILD REQUIRED")}));
    // A healthy table is not rebuilt, so no backup file appears.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("ORDERS_.DB"))));
}

TEST_F(TuTest, VerifyRebuildRebuildsDamagedIndexesFromTheTablesOwnStructure)
{
    tutest::makeOrders(folder, QStringLiteral("ORDERS.DB"), 50);
    tutest::breakIndex(path(QStringLiteral("ORDERS.DB")));
    TTUtility tu;
    tu.setTableName(path(QStringLiteral("ORDERS.DB")));
    const QStringList messages = verifyRebuild(tu);
    // Five steps are expected: verifying, status 1, structure, rebuilding and completed. The
    // joined messages are printed on failure.
    ASSERT_EQ(messages.size(), 5) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(messages[1], QStringLiteral("Verify status was          :1"));
    EXPECT_EQ(messages[2], QStringLiteral("Structure used for rebuild :") + tu.TableName());
    EXPECT_EQ(messages[3], QStringLiteral("REBUILDING TABLE . . ."));
    EXPECT_EQ(messages[4], QStringLiteral("REBUILD COMPLETED SUCCESSFULLY"));
    EXPECT_EQ(tutest::rowCount(path(QStringLiteral("ORDERS.DB"))), 50);
    // Both the rebuilt table and its backup keep all 50 rows.
    EXPECT_EQ(tutest::rowCount(path(QStringLiteral("ORDERS_.DB"))), 50); // the backup
    tu.Verify();
    EXPECT_EQ(tu.VerifyErrorLevel(), 0);
}

TEST_F(TuTest, AHeaderDamagedTableNeedsAnAlternateStructure)
{
    tutest::makeOrders(folder, QStringLiteral("ORDERS.DB"), 40);
    tutest::makeOrders(folder, QStringLiteral("HEALTHY.DB"), 0);
    tutest::breakStructure(path(QStringLiteral("ORDERS.DB")));
    // The damaged bytes are captured before any utility call, so the later comparison proves that
    // the failed rebuild wrote nothing.
    const QByteArray damaged = [&] {
        QFile f(path(QStringLiteral("ORDERS.DB")));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();

    TTUtility tu;
    tu.setTableName(path(QStringLiteral("ORDERS.DB")));
    // Header damage is already seen when the table is chosen, before any verify runs.
    EXPECT_EQ(tu.VerifyErrorLevel(), 3);
    EXPECT_FALSE(tu.TableInfo().Rebuildable);

    const QString name = tu.TableName();
    QStringList messages = verifyRebuild(tu);
    // The structure line is empty because no alternate structure was given, and the rebuild is
    // refused after the REBUILDING message.
    EXPECT_EQ(messages, (QStringList{QStringLiteral("VERIFYING TABLE            :") + name,
                                     QStringLiteral("Verify status was          :3"),
                                     QStringLiteral("Structure used for rebuild :"),
                                     QStringLiteral("REBUILDING TABLE . . ."),
                                     name + QStringLiteral(" Can't be rebuild due to header damage and no alt "
                                                           "structure specified")}));
    QFile f(path(QStringLiteral("ORDERS.DB")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), damaged) << "the table was touched";
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("ORDERS_.DB"))));
    f.close();

    // HEALTHY.DB has zero rows but the same structure, so it can serve as the structure for the
    // rebuild; the level reported then drops to 0.
    tu.setAltStructName(path(QStringLiteral("HEALTHY.DB")));
    EXPECT_EQ(tu.VerifyErrorLevel(), 0);
    messages = verifyRebuild(tu);
    EXPECT_EQ(messages.value(2), QStringLiteral("Structure used for rebuild :") + tu.AltStructName());
    EXPECT_EQ(messages.last(), QStringLiteral("REBUILD COMPLETED SUCCESSFULLY"));
    EXPECT_EQ(tutest::rowCount(path(QStringLiteral("ORDERS.DB"))), 40);
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("ORDERS_.DB"))));
}

TEST_F(TuTest, AnAbortOnTheFirstMessagePreventsTheVerification)
{
    tutest::makeOrders(folder, QStringLiteral("ORDERS.DB"), 10);
    tutest::breakIndex(path(QStringLiteral("ORDERS.DB")));
    TTUtility tu;
    tu.setTableName(path(QStringLiteral("ORDERS.DB")));
    ASSERT_EQ(tu.VerifyErrorLevel(), 0); // the header check sees no index damage
    // Aborting at the first message means only the VERIFYING line is produced and no verify or
    // rebuild takes place.
    EXPECT_EQ(verifyRebuild(tu, 0).size(), 1);
    EXPECT_EQ(tu.VerifyErrorLevel(), 0);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("ORDERS_.DB"))));
}

TEST_F(TuTest, ProgressReachesTheStatusWindowsAndEventsWhichAreGoneAfterwards)
{
    tutest::makeOrders(folder, QStringLiteral("ORDERS.DB"), 200);
    TTUtility tu;
    TVerifyDlg verifyDlg;
    TRebuildDlg rebuildDlg;
    tu.setCBVerifyDialog(&verifyDlg);
    tu.setCBRebuildDialog(&rebuildDlg);
    // Attaching the two status windows turns the callbacks on.
    EXPECT_TRUE(tu.CBActive());
    tu.setTableName(path(QStringLiteral("ORDERS.DB")));

    int verifyCalls = 0;
    bool windowSeen = false;
    tu.OnInfoVerify = [&](QObject*, const TVerifyCBData&) {
        ++verifyCalls;
        // A window counts only when it exists and is visible while a verify callback runs.
        windowSeen = windowSeen || (verifyDlg.window() && verifyDlg.window()->isVisible());
    };
    int lastPercent = -1;
    tu.OnInfoRebuild = [&](QObject*, const TRebuildCBData& d) {
        // Negative percentages are skipped, so lastPercent keeps the last real value, which must
        // be 100 at the end.
        if (d.PercentDone >= 0)
            lastPercent = d.PercentDone;
    };
    tu.Verify();
    EXPECT_GT(verifyCalls, 0);
    EXPECT_TRUE(windowSeen);
    // The status window is gone once the operation returns.
    EXPECT_EQ(verifyDlg.window(), nullptr);

    tu.Rebuild(tu.GetTableDesc());
    EXPECT_EQ(lastPercent, 100);
    EXPECT_EQ(rebuildDlg.window(), nullptr);
    EXPECT_EQ(tutest::rowCount(path(QStringLiteral("ORDERS.DB"))), 200);
}

} // namespace

namespace {

// Private folders that killed programs left in the temporary folder go at
// the next start; those of running programs stay.
TEST(TuPrivateFolders, ThoseOfEndedProgramsAreRemoved)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // A program that has ended: its number, read while it ran.
    QProcess probe;
    // The probe process exits at once; its id is read while it still runs, because QProcess
    // reports 0 once the process has finished.
    probe.start(QStringLiteral("true"));
    const qint64 deadPid = probe.processId();
    ASSERT_TRUE(probe.waitForFinished());
    ASSERT_GT(deadPid, 0);

    const QString self = QString::number(QCoreApplication::applicationPid());
    QDir t(temp.path());
    auto make = [&](const QString& name, bool withFile) {
        t.mkpath(name);
        if (withFile)
            tutest::writeJunk(t.filePath(name + QStringLiteral("/__TMP.DB")));
    };
    // Folders named with a process id go when that process has ended; this program's own folder
    // stays.
    make(QStringLiteral("lum-tutil-%1-aB3dE9").arg(deadPid), true); // killed: goes, contents and all
    make(QStringLiteral("lum-tutil-%1-Qx71pZ").arg(self), true);    // this program's: stays
    make(QStringLiteral("lum-tutil-1-k2LmN0"), false);                // a running program (init): stays
    // Folders with the older name and no process id are removed only when empty, so only two
    // folders go: the dead process's and this empty one. "other" does not match the prefix and is
    // left alone.
    make(QStringLiteral("lum-tutil-Ab12Cd"), false);                  // older name, empty: goes
    make(QStringLiteral("lum-tutil-Zz99Yy"), true);                   // older name, in use: stays
    make(QStringLiteral("other"), false);
    EXPECT_EQ(tableutil::removeStalePrivateDirs(temp.path()), 2);
    QStringList kept{QStringLiteral("lum-tutil-%1-Qx71pZ").arg(self), "lum-tutil-1-k2LmN0", "lum-tutil-Zz99Yy",
                     "other"};
    // Sorted to match the name-sorted entryList, so creation order does not matter.
    kept.sort();
    EXPECT_EQ(t.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name), kept);
}

} // namespace
