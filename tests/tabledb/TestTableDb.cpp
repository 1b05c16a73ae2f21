/*
 * Tests the tabledb views, queries, transactions and table file operations. Each parameterized
 * test runs twice: once on the folder's files, and once with the folder sent by useServer to a
 * fresh schema of the shared private PostgreSQL cluster. SetUp gives every test a new temporary
 * folder holding the Company table and its byName index, and TearDown detaches the folder from the
 * server. ServerStoreTest covers server loss, row locks and table checks, which only the server
 * store has. The DbCopy test runs the copy program at LUM_DBCOPY against the same cluster.
 */
#include "TableDb.h"

#include "PgCluster.h"
#include "ServerStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>

#include <functional>
#include <sys/stat.h>

using namespace tabledb;

namespace {

// Nine columns, whose positions the tests check: Name1 is field 3, UseAutoControl 5, Created 7 and
// Notes 8.
const char* kCompanySql =
    "CREATE TABLE \"Company.db\" (\n"
    "CompanyId INTEGER,\nVersion CHAR(4),\nType CHAR(1),\nName1 CHAR(30),\nCity CHAR(20),\n"
    "UseAutoControl BOOLEAN,\nControl CHAR(8),\nCreated DATE,\nNotes MEMO,\nPRIMARY KEY(CompanyId))";

enum class Store { File, Server };

// Every test of a view runs on both stores: the folder's tables as files, and
// the same folder's tables on a schema of a private database server.
class TableDbTest : public ::testing::TestWithParam<Store> {
protected:
    // useServer has to come before the first execSql, or the table would be made as a file; the
    // first server test also starts the cluster.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = dir.path();
        if (onServer()) {
            auto& cluster = lumtest::PgCluster::shared();
            useServer(folder, cluster.connection(), cluster.newSchema());
        }
        execSql(folder, kCompanySql);
        execSql(folder, "CREATE INDEX byName ON \"Company.db\" (Name1)");
    }

    // The mixed-case field names check that fieldByName ignores case; each call posts at once, so
    // it adds exactly one row.
    void addCompany(Table& t, int id, const QString& name, const QString& city = QStringLiteral("Nashville"))
    {
        t.append();
        t.fieldByName("CompanyId").setAsInteger(id);
        t.fieldByName("name1").setAsString(name);
        t.fieldByName("CITY").setAsString(city);
        t.post();
    }

    // Walks from the first row in the current order and leaves the cursor at eof.
    QStringList names(Table& t)
    {
        QStringList out;
        for (t.first(); !t.eof(); t.next()) out << t.fieldByName("Name1").asString();
        return out;
    }

    // Runs for both stores; for a folder that never used the server it is expected to do nothing
    // harmful.
    void TearDown() override { stopUsingServer(folder); }

    static bool onServer() { return GetParam() == Store::Server; }

    QTemporaryDir dir;
    QString folder;
};

// The name generator gives the two instances the suffixes File and Server.
INSTANTIATE_TEST_SUITE_P(Stores, TableDbTest, ::testing::Values(Store::File, Store::Server),
                         [](const auto& info) { return info.param == Store::File ? "File" : "Server"; });

TEST_P(TableDbTest, CreatesTableWithItsSchemaAndFindsItWhateverTheCase)
{
    // On the server store the table lives in the schema, so no file appears in the folder.
    EXPECT_EQ(QFile::exists(folder + "/Company.db"), !onServer());
    EXPECT_TRUE(tableExists(folder, "COMPANY.DB"));
    TableInfo info = describeTable(folder, "company.DB");
    ASSERT_EQ(info.fields.size(), 9u);
    EXPECT_EQ(info.fields[3].name, "Name1");
    EXPECT_EQ(info.fields[3].type, FieldType::Char);
    EXPECT_EQ(info.fields[3].size, 30);
    EXPECT_EQ(info.fields[5].type, FieldType::Boolean);
    EXPECT_EQ(info.fields[7].type, FieldType::Date);
    EXPECT_EQ(info.fields[8].type, FieldType::Memo);
    ASSERT_EQ(info.indexes.size(), 2u);
    EXPECT_TRUE(info.indexes[0].primary);
    EXPECT_EQ(info.indexes[0].fields, QStringList{"CompanyId"});
    EXPECT_EQ(info.indexes[1].name, "byName");
    EXPECT_EQ(info.indexes[1].fields, QStringList{"Name1"});
    // Looked up regardless of case: USEAUTOCONTROL finds field 5.
    EXPECT_EQ(info.fieldIndex("USEAUTOCONTROL"), 5);

    // Creating it again is an error that leaves the table alone.
    EXPECT_THROW(execSql(folder, kCompanySql), DatabaseError);
    EXPECT_EQ(describeTable(folder, "Company.db").fields.size(), 9u);
}

// A missing table is NotFound on both stores; the damaged-file cases only apply to files.
TEST_P(TableDbTest, MissingDamagedAndForeignFilesAreDatabaseErrorsOfTheirKind)
{
    Table t(folder, "Nothing.DB");
    try {
        t.open();
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::NotFound);
    }
    if (onServer()) return; // no files there to be damaged
    struct Case {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"Garbage.DB", QByteArray("this is not a table at all, just text").repeated(100)},
        {"Empty.DB", QByteArray()},
        {"Truncated.DB", QByteArray()},
    };
    {
        QFile src(folder + "/Company.db");
        ASSERT_TRUE(src.open(QIODevice::ReadOnly));
        cases[2].content = src.read(700); // a valid header, cut in the middle of the first page
    }
    // Each case writes its file, expects open to throw NotATable, and checks that the view is left
    // closed.
    for (const auto& c : cases) {
        QFile f(folder + "/" + c.name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.content);
        f.close();
        Table bad(folder, c.name);
        try {
            bad.open();
            ADD_FAILURE() << c.name << " opened";
        } catch (const DatabaseError& e) {
            EXPECT_EQ(e.kind(), ErrorKind::NotATable) << c.name << ": " << e.what();
        }
        EXPECT_FALSE(bad.isOpen());
    }
}

TEST_P(TableDbTest, AppendsNavigatesInIndexOrderAndCutsTextToItsWidth)
{
    Table t(folder, "Company.DB");
    t.open();
    // An empty table reports both eof and bof, with zero rows.
    EXPECT_TRUE(t.eof());
    EXPECT_TRUE(t.bof());
    EXPECT_EQ(t.recordCount(), 0);
    addCompany(t, 3, "Charlie Motors");
    addCompany(t, 1, "Bravo Cars");
    // Rows go in as ids 3, 1, 2, and the primary key order reads them back as 1, 2, 3.
    addCompany(t, 2, "Alpha Autos, a name far longer than thirty characters");

    // Primary key order.
    QStringList ids;
    for (t.first(); !t.eof(); t.next()) ids << t.fieldByName("CompanyId").asString();
    EXPECT_EQ(ids, (QStringList{"1", "2", "3"}));
    t.first();
    t.next();
    EXPECT_EQ(t.fieldByName("Name1").asString(), "Alpha Autos, a name far longer"); // 30 characters
    // recNo counts from 1, so the second row is 2.
    EXPECT_EQ(t.recNo(), 2);

    // Changing the index reorders the same rows by Name1; names starts again from the first row.
    t.setIndexName("byName");
    EXPECT_EQ(names(t), (QStringList{"Alpha Autos, a name far longer", "Bravo Cars", "Charlie Motors"}));
    // last stands on the final row and reports eof, while the fields still read that row.
    t.last();
    EXPECT_TRUE(t.eof());
    EXPECT_EQ(t.fieldByName("Name1").asString(), "Charlie Motors");
    t.prior();
    EXPECT_FALSE(t.eof());
    EXPECT_EQ(t.fieldByName("Name1").asString(), "Bravo Cars");
    // From row 2 of 3, one prior reaches row 1 and the next cannot move, so bof is set and recNo
    // stays 1.
    t.prior();
    t.prior();
    EXPECT_TRUE(t.bof());
    EXPECT_EQ(t.recNo(), 1);

    // findKey searches the values of the current index, here byName.
    EXPECT_TRUE(t.findKey({"Bravo Cars"}));
    EXPECT_EQ(t.fieldByName("CompanyId").asInteger(), 1);
    EXPECT_FALSE(t.findKey({"Nobody"}));
    EXPECT_EQ(t.fieldByName("CompanyId").asInteger(), 1); // position kept
    EXPECT_THROW(t.fieldByName("NoSuchField"), DatabaseError);
}

TEST_P(TableDbTest, FiltersHoldTogetherAndBlankTextMatchesBlank)
{
    Table t(folder, "Company.DB");
    t.open();
    addCompany(t, 1, "A", "Memphis");
    addCompany(t, 2, "B", "Nashville");
    addCompany(t, 3, "C", "Memphis");
    addCompany(t, 4, "D", "");
    // Several filter lines must all hold: Memphis gives A and C, and adding CompanyId = 3 leaves
    // only C.
    t.setFilterLines({"City = 'Memphis'"});
    EXPECT_EQ(names(t), (QStringList{"A", "C"}));
    t.setFilterLines({"City = 'Memphis'", "CompanyId = 3"});
    EXPECT_EQ(names(t), (QStringList{"C"}));
    // A null QString matches the city posted as an empty string, so only D is left.
    t.setFilters({{"city", QString()}});
    EXPECT_EQ(names(t), (QStringList{"D"}));
    // A value that looks like SQL is only ever a value.
    t.setFilterLines({"City = 'x'' OR ''1''=''1'"});
    EXPECT_EQ(t.recordCount(), 0);
    // An unknown field is refused when the filter is set, not later when rows are read.
    EXPECT_THROW(t.setFilterLines({"Nowhere = 1"}), DatabaseError);
}

TEST_P(TableDbTest, EditPostCancelAndDeleteFollowTheCursorRules)
{
    Table t(folder, "Company.DB");
    t.open();
    for (int i = 1; i <= 4; ++i) addCompany(t, i, QString("N%1").arg(i));

    EXPECT_THROW(t.fieldByName("Name1").setAsString("x"), DatabaseError); // not in edit state
    t.findKey({2});
    t.edit();
    EXPECT_EQ(t.state(), TableState::Edit);
    t.fieldByName("Name1").setAsString("Changed");
    t.fieldByName("UseAutoControl").setAsBoolean(true);
    t.fieldByName("Created").setAsDate(QDate(2026, 12, 3));
    // The explicit length of 14 keeps the 0x01 and 0xff bytes exact.
    t.fieldByName("Notes").setAsBytes(QByteArray("memo \x01\xff bytes", 14));
    t.post();
    Table other(folder, "Company.DB");
    other.open();
    ASSERT_TRUE(other.findKey({2}));
    EXPECT_EQ(other.fieldByName("Name1").asString(), "Changed");
    EXPECT_TRUE(other.fieldByName("UseAutoControl").asBoolean());
    EXPECT_EQ(other.fieldByName("Created").asDate(), QDate(2026, 12, 3));
    // Dates read as text in MM/DD/YYYY form.
    EXPECT_EQ(other.fieldByName("Created").asString(), "12/03/2026");
    EXPECT_EQ(other.fieldByName("Notes").asBytes(), QByteArray("memo \x01\xff bytes", 14));
    // A column never set in the edit stays null.
    EXPECT_TRUE(other.fieldByName("Control").isNull());

    t.edit();
    t.fieldByName("Name1").setAsString("Discarded");
    t.cancel();
    EXPECT_EQ(t.fieldByName("Name1").asString(), "Changed");

    // Delete: the cursor stands on the following row; deleting the last sets eof.
    t.findKey({2});
    // Deleting row 2 of 1..4 leaves the cursor on 3; after last, deleting 4 sets eof, which leaves
    // rows 1 and 3.
    t.deleteRecord();
    EXPECT_EQ(t.fieldByName("CompanyId").asInteger(), 3);
    EXPECT_FALSE(t.eof());
    t.last();
    t.deleteRecord();
    EXPECT_TRUE(t.eof());
    EXPECT_EQ(t.recordCount(), 2);
    // The other view counts 2 only after refresh.
    other.refresh();
    EXPECT_EQ(other.recordCount(), 2);

    // A walk that deletes some rows visits every row once.
    for (int i = 10; i < 20; ++i) addCompany(t, i, QString("W%1").arg(i));
    // Rows 1, 3 and 10..19 make 12 visits; deleting 10, 12, 14, 16 and 18 without calling next
    // still moves on, which leaves 7 rows.
    int seen = 0;
    for (t.first(); !t.eof();) {
        ++seen;
        if (t.fieldByName("CompanyId").asInteger() % 2 == 0) t.deleteRecord();
        else t.next();
    }
    EXPECT_EQ(seen, 12);
    EXPECT_EQ(t.recordCount(), 7);
}

TEST_P(TableDbTest, KeyViolationLeavesTheTableAndTheNewRowUntouched)
{
    Table t(folder, "Company.DB");
    t.open();
    addCompany(t, 1, "First");
    t.append();
    t.fieldByName("CompanyId").setAsInteger(1);
    t.fieldByName("Name1").setAsString("Second");
    try {
        t.post();
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::KeyViolation);
    }
    // After a key violation the view stays in Insert with its values, so the key can be changed
    // and the post retried.
    EXPECT_EQ(t.state(), TableState::Insert);
    t.fieldByName("CompanyId").setAsInteger(2);
    t.post();
    EXPECT_EQ(names(t), (QStringList{"First", "Second"}));
}

TEST_P(TableDbTest, ErrorTextsNameTheTableAndNeverShowTheStatement)
{
    Table t(folder, "Company.DB");
    t.open();
    addCompany(t, 1, "First");
    // A file in the folder is no table of a server folder.
    const ErrorKind junkKind = onServer() ? ErrorKind::NotFound : ErrorKind::NotATable;
    // On the server store the junk file is not looked at, so the table counts as missing.
    const QString junkText = onServer() ? "Table does not exist: Junk.DB" : "Junk.DB is damaged or not a table";
    QFile junk(folder + "/Junk.DB");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();

    struct Case {
        const char* what;
        std::function<void()> run;
        ErrorKind kind;
        QString text;
    };
    const Case cases[] = {
        {"key violation of a view",
         [&] {
             t.append();
             t.fieldByName("CompanyId").setAsInteger(1);
             t.post();
         },
         ErrorKind::KeyViolation, "Key violation in Company.db"},
        {"key violation of a query",
         [&] { execSql(folder, "INSERT INTO Company.db (CompanyId) VALUES (?)", {1}); }, ErrorKind::KeyViolation,
         "Key violation in Company.db"},
        {"damaged file", [&] { Table(folder, "Junk.DB").open(); }, junkKind, junkText},
        {"damaged file in a query", [&] { execSql(folder, "SELECT * FROM Junk.DB"); }, junkKind, junkText},
        {"statement the engine cannot run", [&] { execSql(folder, "SELECT Nowhere FROM Company.db"); },
         ErrorKind::General,
         onServer() ? "Company.db: column \"nowhere\" does not exist" : "Company.db: no such column: Nowhere"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.run();
            ADD_FAILURE() << "no error";
        } catch (const DatabaseError& e) {
            EXPECT_EQ(e.kind(), c.kind);
            EXPECT_EQ(e.message(), c.text);
            // The message must contain none of these words in any case, whatever statement caused
            // it.
            for (const char* sql : {"INSERT", "SELECT", "sqlite_master", "VALUES"})
                EXPECT_FALSE(e.message().contains(sql, Qt::CaseInsensitive)) << e.what();
        }
        // The view case leaves t in Insert; it is cancelled so that the next case starts in
        // Browse.
        if (t.state() != TableState::Browse) t.cancel();
    }
}

TEST_P(TableDbTest, FieldListAndCalculatedFields)
{
    {
        Table t(folder, "Company.DB");
        t.open();
        addCompany(t, 1, "First", "Memphis");
    }
    Table t(folder, "Company.DB");
    // A field list naming a column the table lacks makes open throw.
    t.setFieldNames({"Name1", "Missing"});
    EXPECT_THROW(t.open(), DatabaseError);

    FieldDef upper;
    upper.name = "NameAndCity";
    upper.size = 40;
    Table v(folder, "Company.DB");
    // The list sets the field order and takes the table's spelling, so "companyid" becomes field 1
    // named CompanyId.
    v.setFieldNames({"Name1", "companyid", "City"});
    v.addCalculatedField(upper, [](Table& row) {
        return row.fieldByName("Name1").asString() + " / " + row.fieldByName("City").asString();
    });
    v.open();
    // The calculated field is not counted: three listed fields give 3.
    ASSERT_EQ(v.fieldCount(), 3);
    EXPECT_EQ(v.field(1).name(), "CompanyId");
    EXPECT_FALSE(v.hasField("Control"));
    EXPECT_THROW(v.fieldByName("Control"), DatabaseError);
    Field calc = v.fieldByName("nameandcity");
    EXPECT_EQ(calc.name(), "NameAndCity");
    EXPECT_EQ(calc.size(), 40);
    EXPECT_EQ(calc.asString(), "First / Memphis");

    // Rows written through the view keep the other columns empty; the
    // calculated field follows the row being edited and cannot be set.
    v.append();
    v.fieldByName("CompanyId").setAsInteger(2);
    v.fieldByName("Name1").setAsString("Second");
    // City is in the view but unset on the new row, so the calculated text ends in "Second / ".
    EXPECT_EQ(v.fieldByName("NameAndCity").asString(), "Second / ");
    EXPECT_THROW(v.fieldByName("NameAndCity").setAsString("x"), DatabaseError);
    v.post();
    Table all(folder, "Company.DB");
    all.open();
    ASSERT_TRUE(all.findKey({2}));
    // Control is outside the view's field list, so the posted row has it null.
    EXPECT_TRUE(all.fieldByName("Control").isNull());
    EXPECT_EQ(all.fieldByName("Name1").asString(), "Second");
}

// File store only: reads a table marked for rollback journaling from a folder that cannot be
// written.
TEST(ReferenceTable, ReadsImmutableWithoutWritingBesideIt)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    execSql(folder, "CREATE TABLE \"StateCds.db\" (stateCode CHAR(10), PRIMARY KEY(stateCode))");
    execSql(folder, "INSERT INTO StateCds.db (stateCode) VALUES (?)", {"TN"});
    setRollbackJournal(folder, "StateCds.db");
    QFile file(folder + "/StateCds.db");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray header = file.read(20);
    file.close();
    // Bytes 18 and 19 of the SQLite file header are the write and read format versions.
    EXPECT_EQ(header.mid(18, 2), QByteArray("\x01\x01", 2)); // rollback journal, not write-ahead

    const auto files = [&] { return QDir(folder).entryList(QDir::Files | QDir::Hidden); };
    const QStringList before = files();
    // With write permission taken from the file and the folder, nothing can be created beside the
    // table, and the file list checks that none was.
    QFile::setPermissions(folder + "/StateCds.db", QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    {
        Table t(folder, "StateCds.db");
        t.setImmutable(true);
        // Marking the view immutable makes it read-only before open, so edit later throws.
        EXPECT_TRUE(t.readOnly());
        t.open();
        EXPECT_TRUE(t.findKey({"TN"}));
        EXPECT_EQ(t.recordCount(), 1);
        EXPECT_THROW(t.edit(), DatabaseError);
        EXPECT_EQ(files(), before); // nothing beside it while it is open
    }
    EXPECT_EQ(files(), before);
    // Write permission is restored so that the temporary folder can be removed.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_P(TableDbTest, BadValuesAreRefused)
{
    Table t(folder, "Company.DB");
    t.open();
    t.append();
    // "12x" is not an integer, and 31/31/2020 has no month 31 in MM/DD/YYYY; 02/29/2024 is valid
    // because 2024 is a leap year.
    EXPECT_THROW(t.fieldByName("CompanyId").setAsString("12x"), DatabaseError);
    EXPECT_THROW(t.fieldByName("Created").setAsString("31/31/2020"), DatabaseError);
    t.fieldByName("Created").setAsString("02/29/2024");
    EXPECT_EQ(t.fieldByName("Created").asDate(), QDate(2024, 2, 29));
    t.cancel();
    // After cancel the refused appends leave no row.
    EXPECT_EQ(t.recordCount(), 0);
}

TEST_P(TableDbTest, QueriesNameTablesAsFilesAndBindTheirValues)
{
    execSql(folder, "CREATE TABLE \"LumCodes.DB\" (CompanyID INTEGER, StateCode CHAR(2), LumCode CHAR(8), "
                    "DMVCode CHAR(9), PRIMARY KEY(CompanyID, StateCode))");
    // Query table names work unquoted, with any extension case, and values are bound to the ?
    // markers in order.
    execSql(folder, "insert into LumCodes.db (CompanyID, StateCode, LumCode) values (?, ?, ?)", {1, "TN", "CMF001"});
    execSql(folder, "insert into \"LumCodes.DB\" values (?, ?, ?, ?)", {2, "TN", "CMF002", "ID2"});
    QueryResult r = execSql(folder, "select LumCode from LumCodes.db");
    ASSERT_EQ(r.rows.size(), 2u);
    EXPECT_EQ(r.columns, QStringList{"LumCode"});
    EXPECT_EQ(r.rows[1][0].toString(), "CMF002");

    // The table named without its extension also resolves; Company is empty here, so the join
    // gives no rows.
    r = execSql(folder, "select c.Name1, l.LumCode from Company.db c, LumCodes l where c.CompanyId = l.CompanyID");
    EXPECT_EQ(r.rows.size(), 0u);
    // The quote-laden text is bound as one value and matches nothing.
    r = execSql(folder, "select LumCode from lumcodes.db where LumCode = ?", {"x' or '1'='1"});
    EXPECT_EQ(r.rows.size(), 0u);
    r = execSql(folder, "delete from LumCodes.db where CompanyID = ?", {1});
    EXPECT_EQ(r.rowsAffected, 1);
    EXPECT_THROW(execSql(folder, "select * from Missing.db"), DatabaseError);
    // A marker with no value to bind is an error.
    EXPECT_THROW(execSql(folder, "select LumCode from LumCodes.db where CompanyID = ?"), DatabaseError);
}

TEST_P(TableDbTest, RenameAndDeleteMoveEveryFileButNotWhileOpen)
{
    {
        Table t(folder, "Company.DB");
        t.open();
        addCompany(t, 7, "Kept");
        // Renaming is refused while a view holds the table open.
        EXPECT_THROW(renameTable(folder, "Company.db", "OldCompany.DB"), DatabaseError);
    }
    renameTable(folder, "company.db", "OldCompany.DB");
    EXPECT_FALSE(tableExists(folder, "Company.db"));
    // After the rename no companion files are left under the new name.
    EXPECT_TRUE(companionFiles(folder, "OldCompany.DB").isEmpty());
    Table old(folder, "OldCompany.DB");
    old.open();
    EXPECT_EQ(old.fieldByName("Name1").asString(), "Kept");
    EXPECT_THROW(deleteTable(folder, "OldCompany.DB"), DatabaseError);
    old.close();
    deleteTable(folder, "OldCompany.DB");
    // After the delete the folder holds no files; on the server store it never held any.
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
    deleteTable(folder, "OldCompany.DB"); // a missing table is no error
}

TEST_P(TableDbTest, TransactionCommitsTogetherOrNotAtAll)
{
    Table t(folder, "Company.DB");
    t.open();
    try {
        Transaction tx(folder, "Company.DB");
        addCompany(t, 1, "One");
        addCompany(t, 2, "Two");
        // Leaving the scope without commit discards both rows, as the count of 0 after refresh
        // shows.
        throw std::runtime_error("stop");
    } catch (const std::runtime_error&) {
    }
    t.refresh();
    EXPECT_EQ(t.recordCount(), 0);
    {
        Transaction tx(folder, "Company.DB");
        addCompany(t, 1, "One");
        addCompany(t, 2, "Two");
        tx.commit();
    }
    t.refresh();
    EXPECT_EQ(t.recordCount(), 2);
}

TEST_P(TableDbTest, LostUpdateIsRefusedNotWritten)
{
    Table a(folder, "Company.DB");
    Table b(folder, "Company.DB");
    a.open();
    addCompany(a, 1, "Start");
    b.open();
    a.edit();
    b.edit();
    a.fieldByName("Name1").setAsString("From A");
    b.fieldByName("City").setAsString("From B");
    // A posts first; B edited the same row before A's post, so B's post is refused rather than
    // merged.
    a.post();
    try {
        b.post();
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::RecordChanged);
    }
    b.cancel();
    b.refresh();
    // After refresh B sees A's name and the city as it was; B's change was not written.
    EXPECT_EQ(b.fieldByName("Name1").asString(), "From A");
    EXPECT_EQ(b.fieldByName("City").asString(), "Nashville");
}

TEST_P(TableDbTest, AWalkSeesWhatOtherViewsPostMeanwhile)
{
    Table t(folder, "Company.DB");
    t.open();
    // 60 rows; at id 3 another view edits row 5 and deletes row 6.
    for (int i = 1; i <= 60; ++i) addCompany(t, i, QString("N%1").arg(i));
    Table other(folder, "Company.DB");
    other.open();
    QStringList seen;
    for (t.first(); !t.eof(); t.next()) {
        const qint64 id = t.fieldByName("CompanyId").asInteger();
        seen << t.fieldByName("Name1").asString();
        if (id == 3) {
            // Rows ahead of the walk change and go while it runs.
            ASSERT_TRUE(other.findKey({5}));
            other.edit();
            other.fieldByName("Name1").setAsString("Edited");
            other.post();
            ASSERT_TRUE(other.findKey({6}));
            other.deleteRecord();
        }
    }
    // 59 rows are seen because row 6 is gone; position 4 is row 5 with its new name, and position
    // 5 is row 7.
    EXPECT_EQ(seen.size(), 59);
    EXPECT_EQ(seen[4], "Edited");
    EXPECT_EQ(seen[5], "N7");

    // Editing a row that another view deleted is refused, not redirected.
    ASSERT_TRUE(t.findKey({10}));
    ASSERT_TRUE(other.findKey({10}));
    other.deleteRecord();
    try {
        t.edit();
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::RecordChanged);
    }
    // A refused edit leaves the view in Browse.
    EXPECT_EQ(t.state(), TableState::Browse);
}

// A walk that edits and deletes row by row reads every following row as the
// table holds it, its own writes and those of other views alike.
TEST_P(TableDbTest, AWalkThatWritesEachRowReadsTheRowsAfterIt)
{
    Table t(folder, "Company.DB");
    t.open();
    // 80 rows; at id 10 the other view renames row 12 and deletes row 14. Each row whose id is a
    // multiple of 3 is deleted, and every other row gets a trailing "*".
    for (int i = 1; i <= 80; ++i) addCompany(t, i, QString("N%1").arg(i));
    Table other(folder, "Company.DB");
    other.open();
    QStringList seen;
    t.first();
    while (!t.eof()) {
        const qint64 id = t.fieldByName("CompanyId").asInteger();
        seen << t.fieldByName("Name1").asString();
        if (id == 10) {
            ASSERT_TRUE(other.findKey({12}));
            other.edit();
            other.fieldByName("Name1").setAsString("Other");
            other.post();
            ASSERT_TRUE(other.findKey({14}));
            other.deleteRecord();
        }
        if (id % 3 == 0) {
            // deleteRecord already moves to the next row, so next must be skipped.
            t.deleteRecord();
            continue;
        }
        t.edit();
        t.fieldByName("Name1").setAsString(t.fieldByName("Name1").asString() + "*");
        t.post();
        t.next();
    }
    QStringList expected;
    for (int i = 1; i <= 80; ++i)
        if (i != 14) expected << (i == 12 ? QString("Other") : QString("N%1").arg(i));
    // Row 12 is read as "Other" before the walk deletes it; row 14 is never seen.
    EXPECT_EQ(seen, expected);
    QStringList left;
    for (int i = 1; i <= 80; ++i)
        if (i % 3 != 0 && i != 14) left << (i == 12 ? QString("Other*") : QString("N%1*").arg(i));
    EXPECT_EQ(names(other), left);
}

} // namespace

namespace {

// Many rows, an order with empty values in it: the view reads them a block
// at a time on the server, and every way of moving agrees with one order.
TEST_P(TableDbTest, AViewOverManyRowsMovesThroughThemInOneOrderBothWays)
{
    // 450 rows with a secondary index on Grp, some of it null.
    execSql(folder, "CREATE TABLE \"Many.DB\" (Id INTEGER, Grp INTEGER, Name CHAR(10), PRIMARY KEY(Id))");
    execSql(folder, "CREATE INDEX ByGrp ON \"Many.DB\" (Grp)");
    const int n = 450;
    struct Key {
        bool null;
        int grp;
        int seq;
        int id;
    };
    std::vector<Key> keys;
    {
        Table w(folder, "Many.DB");
        w.open();
        // One transaction around all 450 posts.
        Transaction tx(folder, "Many.DB");
        for (int i = 0; i < n; ++i) {
            // 37 and 450 share no factor, so ids are a permutation of 0..449; i = 13 gives 481 mod
            // 450 = 31.
            const int id = (i * 37) % n; // ids not in the order rows are added
            // Every seventh row, from i = 0 up to 441, leaves Grp null: 65 of 450.
            const bool null = i % 7 == 0;
            w.append();
            w.fieldByName("Id").setAsInteger(id);
            if (!null) w.fieldByName("Grp").setAsInteger(i % 5);
            w.fieldByName("Name").setAsString(QString("R%1").arg(i));
            w.post();
            keys.push_back({null, i % 5, i, id});
        }
        tx.commit();
    }
    // Empty values first, then by value, then by the integer primary key.
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if (a.null != b.null) return a.null;
        if (!a.null && a.grp != b.grp) return a.grp < b.grp;
        return a.id < b.id;
    });
    std::vector<qint64> expected;
    for (const Key& k : keys) expected.push_back(k.id);

    Table t(folder, "Many.DB");
    t.setIndexName("ByGrp");
    t.open();
    EXPECT_EQ(t.recordCount(), n);
    std::vector<qint64> forward, backward;
    for (t.first(); !t.eof(); t.next()) forward.push_back(t.fieldByName("Id").asInteger());
    EXPECT_EQ(forward, expected);
    for (t.last(); !t.bof(); t.prior()) backward.push_back(t.fieldByName("Id").asInteger());
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, expected);

    // setRecNo is 1-based: 300 reads expected[299], and moving back 250 reaches recNo 50.
    t.setRecNo(300);
    EXPECT_EQ(t.fieldByName("Id").asInteger(), expected[299]);
    EXPECT_TRUE(t.moveBy(-250));
    EXPECT_EQ(t.recNo(), 50);
    EXPECT_EQ(t.fieldByName("Id").asInteger(), expected[49]);
    // Moving past the end sets eof and stays on the last row.
    t.moveBy(1000);
    EXPECT_TRUE(t.eof());
    EXPECT_EQ(t.fieldByName("Id").asInteger(), expected.back());
    // Found by a field outside the order: the position is counted.
    const qint64 wanted = expected[377];
    // Id is not part of ByGrp, yet recNo is still counted: index 377 is recNo 378, and next
    // continues in index order.
    ASSERT_TRUE(t.locate({"Id"}, {wanted}));
    EXPECT_EQ(t.recNo(), 378);
    t.next();
    EXPECT_EQ(t.fieldByName("Id").asInteger(), expected[378]);

    // A filter on the empty value walks only those rows, across blocks too.
    t.setFilters({{"Grp", QVariant()}});
    qint64 seen = 0;
    for (t.first(); !t.eof(); t.next()) ++seen;
    EXPECT_EQ(seen, std::count_if(keys.begin(), keys.end(), [](const Key& k) { return k.null; }));
}

// The server store only: what the file store has no counterpart of.
class ServerStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = dir.path();
        useServer(folder, cluster().connection(), schema);
        execSql(folder, "CREATE TABLE \"Acct.DB\" (Id INTEGER, Name CHAR(20), PRIMARY KEY(Id))");
    }
    void TearDown() override { stopUsingServer(folder); }
    static lumtest::PgCluster& cluster() { return lumtest::PgCluster::shared(); }

    QTemporaryDir dir;
    QString folder;
    QString schema = cluster().newSchema();
};

TEST_F(ServerStoreTest, ServerThatGoesAwayLosesTheOpenTransactionWholeAndIsUsedAgainOnceBack)
{
    Table t(folder, "Acct.DB");
    t.open();
    try {
        Transaction tx(folder, "Acct.DB");
        t.append();
        t.fieldByName("Id").setAsInteger(1);
        t.post();
        // stop uses fast mode, so the open transaction's session is dropped and row 1 is rolled
        // back with it.
        cluster().stop();
        t.append();
        t.fieldByName("Id").setAsInteger(2);
        t.post();
        ADD_FAILURE() << "posted without a server";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Unavailable);
        // The message names the socket folder and leaves the statement out.
        EXPECT_TRUE(e.message().contains(cluster().socketDir())) << e.what(); // names the server
        EXPECT_FALSE(e.message().contains("INSERT")) << e.what();
    }
    t.cancel();
    try {
        Table(folder, "Acct.DB").open();
        ADD_FAILURE() << "opened without a server";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Unavailable);
    }
    // After the restart, refresh reconnects; a count of 0 shows row 1 went with the lost
    // transaction, and row 3 then posts normally.
    cluster().start();
    // Neither row of the lost transaction is there; the next action works.
    t.refresh();
    EXPECT_EQ(t.recordCount(), 0);
    t.append();
    t.fieldByName("Id").setAsInteger(3);
    t.post();
    EXPECT_EQ(execSql(folder, "SELECT count(*) FROM Acct.DB").rows[0][0].toInt(), 1);
}

TEST_F(ServerStoreTest, RowLockedByAnotherWorkstationIsBusyAfterTheBoundedWait)
{
    execSql(folder, "INSERT INTO Acct.DB (Id, Name) VALUES (?, ?)", {1, "Held"});
    // Another workstation holds the row inside its transaction.
    QProcess other;
    // A separate psql session takes the row with FOR UPDATE and keeps its transaction open for 20
    // seconds.
    other.start("/usr/lib/postgresql/15/bin/psql",
                {"-h", cluster().socketDir(), "-U", "lum", "-d", "postgres", "-Xq", "-c",
                 QString("BEGIN; SELECT * FROM %1.\"Acct.DB\" FOR UPDATE; SELECT pg_sleep(20); COMMIT;").arg(schema)});
    ASSERT_TRUE(other.waitForStarted());
    // Polls for up to 200 × 50 ms = 10 s until another backend holds a RowShareLock, which FOR
    // UPDATE takes on the table; the polling session itself is excluded.
    for (int i = 0; i < 200; ++i) {
        if (cluster().psql("SELECT count(*) FROM pg_locks WHERE mode = 'RowShareLock' AND pid <> pg_backend_pid()").trimmed() != "0")
            break;
        QThread::msleep(50);
    }
    // The old timeout is kept and restored, so the 300 ms wait applies to this post only.
    const int before = busyTimeout();
    setBusyTimeout(300);
    Table t(folder, "Acct.DB");
    t.open();
    t.edit();
    t.fieldByName("Name").setAsString("Mine");
    try {
        t.post();
        ADD_FAILURE() << "wrote a locked row";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Busy) << e.what();
        EXPECT_EQ(e.message(), "Acct.DB is busy: it is locked by another program");
    }
    setBusyTimeout(before);
    other.kill();
    other.waitForFinished();
    t.cancel();
}

} // namespace

namespace {

// Returns the exit code, or -1 when the program does not finish within 300000 ms or crashes;
// output is merged and read only when asked for.
int runDbCopy(const QStringList& args, QString* output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(LUM_DBCOPY), args);
    if (!p.waitForFinished(300000)) return -1;
    if (output) *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Every field of every row, in primary key order, as text.
QStringList dump(const QString& folder, const QString& table)
{
    Table t(folder, table);
    t.open();
    QStringList rows;
    for (t.first(); !t.eof(); t.next()) {
        QStringList cells;
        for (int i = 0; i < t.fieldCount(); ++i)
            cells << (t.field(i).isNull() ? QStringLiteral("<null>") : QString::fromLatin1(t.field(i).asBytes().toHex()));
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

// A dealer moves: the folder's tables to the server and back, counted, and
// a copy never overwrites rows unless told.
TEST(DbCopy, MovesAFoldersTablesToTheServerAndBackWithEveryValue)
{
    QTemporaryDir source, back;
    execSql(source.path(), kCompanySql);
    execSql(source.path(), "CREATE INDEX byName ON \"Company.db\" (Name1)");
    execSql(source.path(), "CREATE TABLE \"Empty.DB\" (K CHAR(4), PRIMARY KEY(K))");
    {
        Table t(source.path(), "Company.db");
        t.open();
        for (int i = 1; i <= 30; ++i) {
            t.append();
            t.fieldByName("CompanyId").setAsInteger(i);
            t.fieldByName("Name1").setAsString(QString("Dealer %1 'quoted'").arg(i));
            // Each optional column is skipped on some rows to leave nulls; row 12 has
            // UseAutoControl and Created null and a 72-byte memo, 6 bytes × 12.
            if (i % 3) t.fieldByName("UseAutoControl").setAsBoolean(i % 2);
            if (i % 4) t.fieldByName("Created").setAsDate(QDate(2026, 1, 1).addDays(i));
            if (i % 5) t.fieldByName("Notes").setAsBytes(QByteArray("memo\x00\xff", 6).repeated(i));
            t.post();
        }
    }
    auto& cluster = lumtest::PgCluster::shared();
    const QString schema = cluster.newSchema("copy");
    const QStringList up{"--from-folder", source.path(), "--to-server", cluster.connection(), "--schema", schema};
    QString out;
    ASSERT_EQ(runDbCopy(up, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("Company.db: 30 rows")) << out.toStdString();

    // A second copy finds rows there and leaves them.
    EXPECT_EQ(runDbCopy(up, &out), 1);
    EXPECT_TRUE(out.contains("holds 30 rows already")) << out.toStdString();
    EXPECT_EQ(runDbCopy(QStringList(up) << "--force", &out), 0) << out.toStdString();

    // Copied back into a folder that a group shares (set-group-ID), every
    // file stays writable for the group whatever the umask.
    ASSERT_EQ(::chmod(back.path().toLocal8Bit().constData(), 02775), 0);
    const mode_t mask = ::umask(022);
    const QStringList down{"--from-server", cluster.connection(), "--schema", schema, "--to-folder", back.path()};
    ASSERT_EQ(runDbCopy(down, &out), 0) << out.toStdString();
    ::umask(mask);
    for (const QFileInfo& f : QDir(back.path()).entryInfoList(QDir::Files | QDir::Hidden))
        EXPECT_TRUE(f.permissions() & QFileDevice::WriteGroup) << f.fileName().toStdString();
    EXPECT_EQ(dump(back.path(), "Company.db"), dump(source.path(), "Company.db"));
    EXPECT_TRUE(tableExists(back.path(), "Empty.DB"));
    const TableInfo info = describeTable(back.path(), "Company.db");
    ASSERT_EQ(info.indexes.size(), 2u);
    EXPECT_EQ(info.indexes[1].name, "byName");
    EXPECT_EQ(info.fields[8].type, FieldType::Memo);

    EXPECT_EQ(runDbCopy({"--help"}, &out), 0);
    EXPECT_TRUE(out.contains("--force"));
    // --from-folder with no target is a usage error, exit code 2.
    EXPECT_EQ(runDbCopy({"--from-folder", source.path()}, &out), 2);
}

} // namespace

namespace {

TEST_F(ServerStoreTest, TableRepairChecksWithTheServersOwnChecksAndRebuildsTheIndexes)
{
    execSql(folder, "CREATE INDEX ByName ON \"Acct.DB\" (Name)");
    // 50 rows named N0..N6 by i mod 7.
    for (int i = 1; i <= 50; ++i) execSql(folder, "INSERT INTO Acct.DB (Id, Name) VALUES (?, ?)", {i, QString("N%1").arg(i % 7)});
    auto srv = server::Server::forFolder(folder);
    ASSERT_TRUE(srv);
    // Expects one result for the single table, with its 50 rows, its three indexes and no
    // problems.
    const auto checks = server::checkTables(*srv, true);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].table, "Acct.DB");
    EXPECT_EQ(checks[0].rows, 50);
    EXPECT_EQ(checks[0].indexes, 3); // primary key, row number, ByName
    EXPECT_TRUE(checks[0].problems.isEmpty()) << checks[0].problems.join('|').toStdString();
    // The extension that does the checking is there now, and the table reads as before.
    EXPECT_EQ(cluster().psql("SELECT count(*) FROM pg_extension WHERE extname = 'amcheck'").trimmed(), "1");
    Table t(folder, "Acct.DB");
    t.setIndexName("ByName");
    t.open();
    EXPECT_EQ(t.recordCount(), 50);
    // Under ByName the first row is one named N0, the lowest name.
    EXPECT_EQ(t.fieldByName("Name").asString(), "N0");
}

} // namespace
