/*
 * Checks the TdmLumMain data module. It covers the table views the module sets up and
 * CreateCompanyTable, which creates Company.db or upgrades an older layout by way of
 * OldCompany.DB. Further tests cover recovery when an upgrade fails or was cut short, and errors
 * for damaged or locked tables. The rest cover the clock texts its timer sends, the shipped
 * read-only reference tables and SetDatasetMode. LumMainTest builds the data module for every test
 * and releases it before the base teardown, and makeCompanyTable and makeOldCompanyTable build
 * fixture tables in the data folder with SQL.
 */
#include "FrameFixture.h"

#include <Clock.h>

#include <QLocale>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

#include <TableDb.h>

using tabledb::DatabaseError;
using tabledb::ErrorKind;

namespace {
class LumMainTest : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        dm = std::make_unique<TdmLumMain>(nullptr, programFile());
        // data is the folder holding Company.db, taken from the application the base setup made.
        data = LumApp->DataDir;
    }
    void TearDown() override
    {
        dm.reset();
        FrameTest::TearDown();
    }

    QStringList columnsOf(const QString& table) const
    {
        QStringList out;
        // describeTable lists columns in table order, so the result can be compared with
        // CompanyColumns() directly.
        for (const auto& f : tabledb::describeTable(data, table).fields) out << f.name;
        return out;
    }

    // An empty company table with these columns.
    void makeCompanyTable(const QStringList& cols)
    {
        QStringList defs;
        for (const QString& c : cols)
            defs << c + (c == "CompanyId" ? " INTEGER" : c == "UseAutoControl" ? " BOOLEAN" : " CHAR(30)");
        tabledb::execSql(data, "CREATE TABLE \"Company.db\" (" + defs.join(", ") + ", PRIMARY KEY(CompanyId))");
        // byName on Name1 is the index the LumCompLUTbl view asks for.
        tabledb::execSql(data, "CREATE INDEX byName ON \"Company.db\" (Name1)");
    }

    // An older layout with two rows: without UseAutoControl and Control, or
    // with the first only.
    void makeOldCompanyTable(bool withAutoControl)
    {
        QStringList cols = CompanyColumns();
        // Control is always absent; UseAutoControl stays only when requested.
        cols.removeAll("Control");
        if (!withAutoControl) cols.removeAll("UseAutoControl");
        makeCompanyTable(cols);
        // One placeholder per remaining column.
        const QString marks = QStringList(cols.size(), "?").join(", ");
        // Rows go in with ids 3 then 1, so name order later differs from insertion order.
        for (int id : {3, 1}) {
            QVariantList row;
            for (const QString& c : cols) {
                if (c == "CompanyId") row << id;
                else if (c == "UseAutoControl") row << (id == 3);
                else if (c == "Version") row << "0.9";
                else row << QString("%1 %2").arg(c.toUpper()).arg(id);
            }
            tabledb::execSql(data, "INSERT INTO \"Company.db\" (" + cols.join(", ") + ") VALUES (" + marks + ")", row);
        }
    }

    std::unique_ptr<TdmLumMain> dm;
    QString data;
};
} // namespace

TEST_F(LumMainTest, ViewsPointAtTheirFoldersAndNothingIsOpen)
{
    EXPECT_EQ(dm->LumCompanyTbl.folder(), data);
    EXPECT_EQ(dm->LumCompLUTbl.indexName(), "byName");
    EXPECT_EQ(dm->LumCompIdxFindTbl.tableName(), "Company.db");
    EXPECT_EQ(dm->StateTbl.folder(), LumApp->TblsDir);
    EXPECT_TRUE(dm->StateTbl.readOnly());
    EXPECT_TRUE(dm->ZipTbl.readOnly());
    // Constructing the module opens no view and creates no table, yet its clock timer already runs
    // at one-second ticks.
    EXPECT_FALSE(dm->LumCompanyTbl.isOpen());
    EXPECT_FALSE(tabledb::tableExists(data, "Company.db"));
    EXPECT_TRUE(dm->tmLumMain.isActive());
    EXPECT_EQ(dm->tmLumMain.interval(), 1000);
    // The constructor also makes itself the global dmLumMain.
    EXPECT_EQ(dmLumMain, dm.get());
}

TEST_F(LumMainTest, CompanyTableIsCreatedWhenMissing)
{
    // true means the table was created from nothing.
    EXPECT_TRUE(dm->CreateCompanyTable());
    const tabledb::TableInfo info = tabledb::describeTable(data, "Company.DB");
    QStringList names;
    for (const auto& f : info.fields) names << f.name;
    EXPECT_EQ(names, CompanyColumns());
    // Every column with its width, in table order.
    QStringList columns;
    for (const auto& f : info.fields) columns << f.name + ' ' + f.declaredType();
    EXPECT_EQ(columns.join(", "),
              "CompanyId INTEGER, Version CHAR(4), Type CHAR(1), Name1 CHAR(30), Name2 CHAR(30), Address1 CHAR(30), "
              "Address2 CHAR(30), City CHAR(20), County CHAR(20), State CHAR(2), Zip CHAR(12), Contact CHAR(25), "
              "Phone CHAR(15), PhoneFax CHAR(15), UseAutoControl BOOLEAN, Control CHAR(8)");
    ASSERT_NE(info.primaryKey(), nullptr);
    EXPECT_EQ(info.primaryKey()->fields, QStringList{"CompanyId"});
    bool byName = false;
    for (const auto& ix : info.indexes)
        if (ix.name == "byName") byName = ix.fields == QStringList{"Name1"};
    EXPECT_TRUE(byName);
    EXPECT_EQ(info.recordCount, 0);

    // A current table stays as it is.
    EXPECT_FALSE(dm->CreateCompanyTable());
    EXPECT_FALSE(tabledb::tableExists(data, "OldCompany.DB"));
    // Opening works only because the byName index the view uses exists.
    dm->LumCompanyTbl.open(); // the byName index the view asks for is there
    EXPECT_TRUE(dm->LumCompanyTbl.isEmpty());
}

TEST_F(LumMainTest, OlderLayoutsAreUpgradedKeepingEveryRow)
{
    ResLibScope scope(resourceLibrary());
    for (bool withAutoControl : {false, true}) {
        SCOPED_TRACE(withAutoControl);
        tabledb::deleteTable(data, "Company.db");
        makeOldCompanyTable(withAutoControl);

        // An upgraded layout also gives false; only a fresh creation returns true.
        EXPECT_FALSE(dm->CreateCompanyTable());
        EXPECT_EQ(columnsOf("Company.db"), CompanyColumns());
        EXPECT_FALSE(tabledb::tableExists(data, "OldCompany.DB"));

        tabledb::Table t(data, "Company.db");
        t.open();
        ASSERT_EQ(t.recordCount(), 2);
        ASSERT_TRUE(t.findKey({3}));
        // Every column of the row, each cut to its width in the new layout.
        for (const auto& f : t.fieldDefs()) {
            if (f.name == "CompanyId" || f.name == "Version" || f.name == "UseAutoControl" || f.name == "Control") continue;
            // Each text column must hold the fixture text cut to its new width, e.g. State CHAR(2)
            // keeps "ST" of "STATE 3".
            EXPECT_EQ(t.fieldByName(f.name).asString(), QString("%1 3").arg(f.name.toUpper()).left(f.size)) << f.name.toStdString();
        }
        EXPECT_EQ(t.fieldByName("CompanyId").asInteger(), 3);
        // The upgrade sets Version to 4.20 instead of copying "0.9".
        EXPECT_EQ(t.fieldByName("Version").asString(), "4.20");
        EXPECT_EQ(t.fieldByName("UseAutoControl").asBoolean(), withAutoControl); // carried over when it existed
        // Control is a new column and starts empty.
        EXPECT_EQ(t.fieldByName("Control").asString(), "");
        ASSERT_TRUE(t.findKey({1}));
        EXPECT_FALSE(t.fieldByName("UseAutoControl").asBoolean());
        EXPECT_EQ(t.fieldByName("Name1").asString(), "NAME1 1");
        t.close();

        // The key and the name order survive the upgrade.
        const tabledb::TableInfo info = tabledb::describeTable(data, "Company.db");
        ASSERT_NE(info.primaryKey(), nullptr);
        EXPECT_EQ(info.primaryKey()->fields, QStringList{"CompanyId"});
        QStringList indexes;
        for (const auto& ix : info.indexes)
            if (!ix.primary) indexes << ix.name + "(" + ix.fields.join(',') + ")";
        EXPECT_EQ(indexes, QStringList{"byName(Name1)"});
        dm->LumCompanyTbl.open();
        dm->LumCompanyTbl.first();
        // Row 1 comes first because the view follows byName and "NAME1 1" sorts before "NAME1 3".
        EXPECT_EQ(dm->LumCompanyTbl.fieldByName("Name1").asString(), "NAME1 1"); // in name order
        dm->LumCompanyTbl.close();
    }
    EXPECT_TRUE(msgs.boxes().empty());
}

TEST_F(LumMainTest, UpgradeThatCannotStartLeavesTheOldTable)
{
    ResLibScope scope(resourceLibrary());
    makeOldCompanyTable(false);
    // With the old-table name taken, the rename that starts the upgrade cannot happen, so
    // CreateCompanyTable throws and Company.db keeps its old columns and both rows.
    tabledb::execSql(data, "CREATE TABLE \"OldCompany.DB\" (X INTEGER)"); // the old-table name is taken
    EXPECT_THROW(dm->CreateCompanyTable(), DatabaseError);
    EXPECT_FALSE(columnsOf("Company.db").contains("Control"));
    EXPECT_EQ(tabledb::describeTable(data, "Company.db").recordCount, 2);

    // Once the name is free the next start upgrades.
    tabledb::deleteTable(data, "OldCompany.DB");
    EXPECT_FALSE(dm->CreateCompanyTable());
    EXPECT_EQ(tabledb::describeTable(data, "Company.db").recordCount, 2);
}

// A file named as the old table that is not a table (damaged, or left by
// something else) stops no start: beside a current table it is left alone,
// beside an old layout it is set aside so that the upgrade goes on.
TEST_F(LumMainTest, StrayOldCompanyFileStopsNoStart)
{
    ResLibScope scope(resourceLibrary());
    // 4096 bytes of 'x' are not a database file.
    const QByteArray junk(4096, 'x');
    for (const char* company : {"current", "missing", "old layout"}) {
        SCOPED_TRACE(company);
        tabledb::deleteTable(data, "Company.db");
        // Removes OldCompany.DB and any companion such as the .damaged copy left by the previous
        // round.
        for (const QString& f : QDir(data).entryList({"OldCompany.DB*"}, QDir::Files)) QFile::remove(data + f);
        if (QByteArray(company) == "current") makeCompanyTable(CompanyColumns());
        if (QByteArray(company) == "old layout") makeOldCompanyTable(false);
        writeFile(data + "OldCompany.DB", junk);

        EXPECT_NO_THROW(dm->CreateCompanyTable());
        EXPECT_EQ(columnsOf("Company.db"), CompanyColumns());
        if (QByteArray(company) == "old layout") {
            EXPECT_EQ(tabledb::describeTable(data, "Company.db").recordCount, 2);
            EXPECT_FALSE(QFile::exists(data + "OldCompany.DB"));
            // The stray file is renamed with a .damaged suffix, its bytes intact, rather than
            // deleted.
            EXPECT_EQ(readFile(data + "OldCompany.DB.damaged"), junk);
        } else {
            // Nothing needs the name in these rounds, so the file stays exactly as written.
            EXPECT_EQ(readFile(data + "OldCompany.DB"), junk);
        }
    }
    EXPECT_TRUE(msgs.boxes().empty());
}

TEST_F(LumMainTest, UpgradeThatFailsHalfWayPutsTheOldTableBack)
{
    ResLibScope scope(resourceLibrary());
    makeOldCompanyTable(false);
    int calls = 0;
    // The create function makes the new empty table and then throws, so the failure comes after
    // creation.
    const auto failingCreate = [&]() -> bool {
        ++calls;
        makeCompanyTable(CompanyColumns()); // the new, empty table
        throw DatabaseError(ErrorKind::General, "disk full");
    };
    // RebuildCompanyTbl takes the table name, the name to move the old table to, the create
    // function and the folder.
    EXPECT_THROW(dm->RebuildCompanyTbl("Company.db", "OldCompany.DB", failingCreate, data), DatabaseError);
    EXPECT_EQ(calls, 1);
    // After the throw the partial new table is gone and OldCompany.DB is renamed back to
    // Company.db with its old columns and rows.
    EXPECT_FALSE(tabledb::tableExists(data, "OldCompany.DB"));
    EXPECT_FALSE(columnsOf("Company.db").contains("Control"));
    EXPECT_EQ(tabledb::describeTable(data, "Company.db").recordCount, 2);
}

TEST_F(LumMainTest, UpgradeCutShortIsRedoneAtTheNextStart)
{
    ResLibScope scope(resourceLibrary());
    for (bool newTableLeft : {false, true}) {
        SCOPED_TRACE(newTableLeft);
        tabledb::deleteTable(data, "Company.db");
        makeOldCompanyTable(false);
        tabledb::renameTable(data, "Company.db", "OldCompany.DB"); // the program ended after the rename
        if (newTableLeft) makeCompanyTable(CompanyColumns()); // ... or after creating the new, empty table

        // At the next start, an OldCompany.DB alone or beside an empty new table is treated as an
        // interrupted upgrade and finished, ending with both rows in the new layout.
        EXPECT_FALSE(dm->CreateCompanyTable());
        EXPECT_FALSE(tabledb::tableExists(data, "OldCompany.DB"));
        EXPECT_EQ(columnsOf("Company.db"), CompanyColumns());
        EXPECT_EQ(tabledb::describeTable(data, "Company.db").recordCount, 2);
    }
}

TEST_F(LumMainTest, DamagedCompanyTableIsADatabaseErrorAndStaysUntouched)
{
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // truncated holds the first 1000 bytes of a real table made in a separate temporary folder.
    QByteArray truncated;
    {
        // A real table cut in the middle.
        QTemporaryDir other;
        tabledb::execSql(other.path(), "CREATE TABLE \"Company.db\" (CompanyId INTEGER, PRIMARY KEY(CompanyId))");
        truncated = readFile(other.path() + "/Company.db").left(1000);
    }
    const Case cases[] = {{"not a database", QByteArray(4096, 'x')}, {"truncated", truncated}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(data + "Company.db", c.bytes);
        // Both a non-database and a cut file throw DatabaseError, and the file's bytes stay
        // exactly as they were, so no upgrade or rebuild touches it.
        EXPECT_THROW(dm->CreateCompanyTable(), DatabaseError);
        EXPECT_EQ(readFile(data + "Company.db"), c.bytes);
    }
}

TEST_F(LumMainTest, CompanyTableLockedByAnotherProgramIsAnErrorNotAnUpgrade)
{
    // The sqlite3 command-line program holds the lock from a separate process; without it the test
    // is skipped.
    const QString sqlite = QStandardPaths::findExecutable("sqlite3");
    if (sqlite.isEmpty()) GTEST_SKIP() << "sqlite3 is not installed";
    ResLibScope scope(resourceLibrary());
    makeOldCompanyTable(false);

    QProcess holder;
    holder.start(sqlite, {tabledb::tablePath(data, "Company.db")});
    ASSERT_TRUE(holder.waitForStarted(5000));
    // BEGIN EXCLUSIVE takes a lock kept until ROLLBACK; the echoed 'locked' tells the test the
    // lock is in place.
    holder.write("BEGIN EXCLUSIVE;\nSELECT 'locked';\n");
    QByteArray out;
    while (!out.contains("locked") && holder.waitForReadyRead(5000)) out += holder.readAllStandardOutput();
    ASSERT_TRUE(out.contains("locked")) << holder.readAllStandardError().toStdString();

    const int oldTimeout = tabledb::busyTimeout();
    // A 200 ms busy timeout makes the locked table fail quickly instead of waiting the previous
    // timeout.
    tabledb::setBusyTimeout(200);
    try {
        dm->CreateCompanyTable();
        ADD_FAILURE() << "no error for a locked table";
    } catch (const DatabaseError& e) {
        // A locked table is reported as Busy, not treated as damaged or as an old layout.
        EXPECT_EQ(e.kind(), ErrorKind::Busy) << e.message().toStdString();
    }
    // Restored so later tests run with the earlier timeout.
    tabledb::setBusyTimeout(oldTimeout);

    holder.write("ROLLBACK;\n.quit\n");
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(5000));
    // With the lock released nothing has changed: no rename, both rows and the old columns.
    EXPECT_FALSE(tabledb::tableExists(data, "OldCompany.DB"));
    EXPECT_EQ(tabledb::describeTable(data, "Company.db").recordCount, 2);
    EXPECT_FALSE(columnsOf("Company.db").contains("Control"));
}

TEST(ClockText, MonthDayYearWithTheLocalSeparator)
{
    const QDate d(2026, 3, 7);
    const QLocale old;
    // The date is always month, day, year with two digits each; only the separator comes from the
    // locale: German '.', Dutch '-', US and C '/'.
    for (const auto& [locale, expected] : {std::pair{QLocale(QLocale::English, QLocale::UnitedStates), "03/07/2026"},
                                           std::pair{QLocale(QLocale::German, QLocale::Germany), "03.07.2026"},
                                           std::pair{QLocale(QLocale::Dutch, QLocale::Netherlands), "03-07-2026"},
                                           std::pair{QLocale::c(), "03/07/2026"}}) {
        QLocale::setDefault(locale);
        EXPECT_EQ(TdmLumMain::ClockDateText(d), expected) << locale.name().toStdString();
    }
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // US English gives a 12-hour time with an unpadded hour and AM/PM: 14:05:09 becomes "2:05:09
    // PM".
    EXPECT_EQ(TdmLumMain::ClockTimeText(QTime(14, 5, 9)), "2:05:09 PM");
    QLocale::setDefault(old);
}

TEST_F(LumMainTest, TimerTickSendsTheClockTexts)
{
    // FixedClock fixes the current time the module reads while it lives, so the texts of the tick
    // are known in advance.
    lum::FixedClock clock(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 58)));
    QSignalSpy spy(dm.get(), &TdmLumMain::clockChanged);
    // Calling the timer handler directly emits clockChanged once, with the date text first and the
    // time text second.
    dm->tmLumMainTimer();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), TdmLumMain::ClockDateText(QDate(2026, 12, 31)));
    EXPECT_EQ(spy.at(0).at(1).toString(), TdmLumMain::ClockTimeText(QTime(23, 59, 58)));
    // The module's real one-second timer then emits again within 1.5 seconds.
    EXPECT_TRUE(spy.wait(1500)); // and the timer itself ticks
}

TEST_F(LumMainTest, ReferenceTablesAreInstalledAndReadOnly)
{
    // Reference tables are installed in TblsDir, not in the data folder.
    for (const char* f : {"StateCds.db", "Zipcodes.db", "TNTagClass.DB", "TNDLStatus.DB", "TNLookUp.TAB"})
        EXPECT_TRUE(QFile::exists(LumApp->TblsDir + f)) << f;

    dm->StateTbl.open();
    EXPECT_TRUE(dm->StateTbl.locate({"stateCode"}, {"TN"}));
    EXPECT_GE(dm->StateTbl.recordCount(), 51);
    // The read-only view refuses edit with DatabaseError.
    EXPECT_THROW(dm->StateTbl.edit(), DatabaseError);
    dm->StateTbl.close();

    dm->ZipTbl.open();
    EXPECT_GT(dm->ZipTbl.recordCount(), 40000);
    // Zipcodes is keyed by the zip as text.
    ASSERT_TRUE(dm->ZipTbl.findKey({"37203"}));
    EXPECT_EQ(dm->ZipTbl.fieldByName("City").asString(), "Nashville");
    EXPECT_EQ(dm->ZipTbl.fieldByName("State").asString(), "TN");
    EXPECT_EQ(dm->ZipTbl.fieldByName("County").asString(), "Davidson");
    dm->ZipTbl.close();

    for (const char* t : {"TNTagClass.DB", "TNDLStatus.DB"}) {
        tabledb::Table v(LumApp->TblsDir, t);
        // Opened immutable so reading these shipped files writes nothing beside them.
        v.setImmutable(true);
        v.open();
        EXPECT_GT(v.recordCount(), 5) << t;
    }

    // Shipped in rollback-journal mode, and read without a file written
    // beside them.
    const QStringList files = QDir(LumApp->TblsDir).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(files, QStringList({"StateCds.db", "TNDLStatus.DB", "TNLookUp.TAB", "TNTagClass.DB", "Zipcodes.db"}));
    for (const char* t : {"StateCds.db", "Zipcodes.db", "TNTagClass.DB", "TNDLStatus.DB"})
        EXPECT_EQ(readFile(LumApp->TblsDir + t).mid(18, 2), QByteArray("\x01\x01", 2)) << t;
}

TEST_F(LumMainTest, SetDatasetModePicksTheEditState)
{
    // A freshly created table gets one row so that Edit has a record to work on.
    ASSERT_TRUE(dm->CreateCompanyTable());
    tabledb::execSql(data, "INSERT INTO \"Company.db\" (CompanyId, Name1) VALUES (1, 'A')");
    tabledb::Table& t = dm->LumCompanyTbl;
    t.open();
    const struct {
        int mode;
        tabledb::TableState state;
    } cases[] = {{0, tabledb::TableState::Insert}, {1, tabledb::TableState::Edit},
                 {2, tabledb::TableState::Insert}, {3, tabledb::TableState::Browse}};
    for (const auto& c : cases) {
        SetDatasetMode(t, c.mode);
        EXPECT_EQ(t.state(), c.state) << c.mode;
        // Cancelled so each mode starts again from Browse.
        if (t.state() != tabledb::TableState::Browse) t.cancel();
    }
    t.close();
    // On a closed table the DatabaseError passes out of SetDatasetMode rather than being handled
    // inside it.
    EXPECT_THROW(SetDatasetMode(t, 1), DatabaseError); // errors reach the caller
}
