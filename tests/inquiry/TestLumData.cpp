// The inquiry store: its tables, the list's calculated column and the purge.
#include <LumData.h>

#include <CAppl.h>
#include <Clock.h>
#include <TN_GLob.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <ctime>
#include <memory>
#include <vector>

using tabledb::DatabaseError;
using tabledb::Table;

namespace {

// Fixture for the store tests: each test gets its own temporary root with DATA and TBLS paths
// beneath it. SetUp only builds the path strings and creates neither folder, so tests that write a
// table file before the store does call mkpath themselves.
class InquiryStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stops the test here if the temporary directory could not be made, before any path built
        // from it is used.
        ASSERT_TRUE(m_root.isValid());
        // Both folder strings end in a slash, and ViewsPointAtTheirFolders compares the views'
        // folders against these exact strings.
        m_data = m_root.path() + QStringLiteral("/DATA/");
        m_tbls = m_root.path() + QStringLiteral("/TBLS/");
    }

    QString dataDir() const { return m_data; }
    QString tblsDir() const { return m_tbls; }

    // An inquiry row saved on the given day.
    static void addInquiry(Table& t, const QString& user, const QString& machine, const QString& control,
                           const QDate& saved, const char* printed = "No")
    {
        // Only user, machine and control vary between calls. CompanyCode is always "12", StateCode
        // "TN", and InqID is "VIN:" plus the control, so a second call with the same user, machine
        // and control repeats all six primary-key values.
        t.append();
        t.fieldByName("CompanyCode").setAsString(QStringLiteral("12"));
        t.fieldByName("StateCode").setAsString(QStringLiteral("TN"));
        t.fieldByName("UserID").setAsString(user);
        t.fieldByName("InqID").setAsString(QStringLiteral("VIN:") + control);
        t.fieldByName("ControlNbr").setAsString(control);
        t.fieldByName("MachineCode").setAsString(machine);
        t.fieldByName("InqRecordPrinted").setAsString(QString::fromLatin1(printed));
        // Passing an invalid QDate leaves InqRecordCreateDate unset, giving a row with no creation
        // day.
        if (saved.isValid()) t.fieldByName("InqRecordCreateDate").setAsDate(saved);
        t.post();
    }

    // The list window's filter: this user's unprinted inquiries of this workstation.
    static void applyListFilter(Table& list)
    {
        // These four equality filters match the list window's filter. The purge tests rely on
        // them: rows of CLERK2, of workstation 99887766, or printed "Yes" stay outside the filter
        // and survive any purge.
        list.setFilters({{"UserID", "CLERK1"}, {"MachineCode", "A1B2C3D4"}, {"InqRecordPrinted", "No"},
                         {"StateCode", "TN"}});
        // The purge tests close the table after each run, so each case reopens it here with the
        // filters just set.
        if (!list.isOpen()) list.open();
    }

    // Reads through SQL rather than the store's views, so the result is every row in the file,
    // whatever a view filters or has open. The sort is on the text, so "D04" comes before "D10"
    // only because PurgeOnCalendarDays pads days to two digits.
    QStringList controls()
    {
        QStringList out;
        for (const auto& row :
             tabledb::execSql(dataDir(), QStringLiteral("SELECT ControlNbr FROM \"LumInquiry.DB\" ORDER BY ControlNbr"))
                 .rows)
            out << row[0].toString();
        return out;
    }

private:
    // QTemporaryDir fills in the XXXXXX and, by default, removes the directory and everything in
    // it when the fixture is destroyed.
    QTemporaryDir m_root{QString::fromLocal8Bit(qgetenv("LUM_COMMON_APPDATA")) + QStringLiteral("/t-XXXXXX")};
    QString m_data;
    QString m_tbls;
};

} // namespace

TEST_F(InquiryStore, CreatesBothTablesWithKeysAndIndexes)
{
    TdmTNLumData dm(dataDir(), tblsDir());
    // The first call reports true because it created the tables; the second finds them and reports
    // false.
    EXPECT_TRUE(dm.EnsureInquiryTables());
    EXPECT_FALSE(dm.EnsureInquiryTables());

    const auto inq = tabledb::describeTable(dataDir(), QString::fromLatin1(kInquiryTable));
    // The full column list below fixes names, order and widths. The index checks after it pick
    // single positions, e.g. fields[7] is InqRecordSelected and fields[23] is S2PlatetypeColor.
    ASSERT_EQ(inq.fields.size(), 125u);
    // Every column with its width, in table order: the widths decide how
    // replies are cut.
    QStringList columns;
    for (const auto& f : inq.fields) columns << f.name + ' ' + f.declaredType();
    EXPECT_EQ(columns.join(QStringLiteral(", ")),
        "CompanyCode CHAR(8), StateCode CHAR(2), UserID CHAR(8), InqID CHAR(30), ControlNbr CHAR(25), "
        "MachineCode CHAR(10), DisplayType CHAR(8), InqRecordSelected BOOLEAN, PrintInqResponse BOOLEAN, "
        "TransferInqToReg BOOLEAN, InqRecordTransmitOK BOOLEAN, InqRecordCreateDate DATE, InqRecordPrinted "
        "CHAR(3), InqRecordPrintedDate DATE, DMVErrorMessage CHAR(200), RegControlNumber CHAR(10), "
        "S2ReasonCode CHAR(2), S2PlateNumber CHAR(10), S2TitleNumber CHAR(12), S2VehicleMake CHAR(20), S2VIN "
        "CHAR(22), S2Name CHAR(45), S2DLNumber CHAR(12), S2PlatetypeColor CHAR(5), S3ReferenceNumber "
        "CHAR(25), S3Request CHAR(30), S3RequestBy CHAR(8), S3RequestDate CHAR(10), S3RequestTime CHAR(10), "
        "S3ReportTitle CHAR(100), S4TitleNumber CHAR(18), S4DateTitleEstablished CHAR(10), S4DateStatusChange "
        "CHAR(10), S4LicenseNumber CHAR(15), S4LastIssueRenTranDate CHAR(10), S4RegFeeChange CHAR(10), "
        "S4DealerNumber CHAR(50), S4SellingPrice CHAR(10), S4SaleTax CHAR(10), S4Odometer CHAR(10), "
        "S4OdometerLastRenual CHAR(10), S4OdometerPreviousRenual CHAR(10), S4VehicleModelYear CHAR(4), "
        "S4VehicleMakeBodyStyle CHAR(35), S4VIN CHAR(22), S4EmptyGrossWeight CHAR(36), S4CityCounty CHAR(20), "
        "S4MotorPower CHAR(5), S4ExpirationDate CHAR(10), S4VehicleColor CHAR(20), S4VehicleDoorsSeats "
        "CHAR(10), S4EngineCylinders CHAR(5), S4SafetyInspectDate CHAR(10), S4SafetyInspectCode CHAR(20), "
        "S4EmisInspectionDate CHAR(10), S4EmisInspectionStatus CHAR(30), S5FirstOwnerDOB CHAR(12), "
        "S5SecondOwnerDOB CHAR(12), S5FirstOwnerType CHAR(3), S5SecondOwnerType CHAR(3), S5OwnerNameAndDL "
        "CHAR(60), S5OwnerStreet1 CHAR(50), S5OwnerStreet2 CHAR(50), S5OwnerCityStateZip CHAR(50), "
        "S5OwnerAdditionLine CHAR(50), S5OwnershipRights CHAR(25), S5CoOwnerNameAndDL CHAR(60), "
        "S5ResidStreet1 CHAR(50), S5ResidStreet2 CHAR(50), S5ResidCityStateZip CHAR(50), S6Date1stLien "
        "CHAR(10), S6CodeName1stLienholder CHAR(60), S62ndline1stLienholder CHAR(50), S63rdline1stLienholder "
        "CHAR(60), S6Date2ndLien CHAR(10), S6CodeName2ndLienholder CHAR(60), S62ndLine2ndlienholder CHAR(50), "
        "S63rdline2ndlienholder CHAR(50), S6Date3rdLien CHAR(10), S61stLine3rdLienholder CHAR(60), "
        "S62ndLine3rdlienholder CHAR(50), S63rdLine3rdLienholder CHAR(50), S6Status1stLienholder CHAR(20), "
        "S6Status2ndLienholder CHAR(20), S6Status3rdLienholder CHAR(20), S6LesseName CHAR(60), S6LesseAddress "
        "CHAR(50), S6LesseCity CHAR(50), S6LesseCounty CHAR(50), S6LesseMailCode CHAR(10), S6LesseNameType "
        "CHAR(5), S6Date4thLien CHAR(10), S61stLine4thLienholder CHAR(35), S62ndLine4thLienholder CHAR(25), "
        "S63rdline4thLienholder CHAR(35), S6Status4thLienHolder CHAR(25), S6Amount1stLien CHAR(10), "
        "S6Amount2ndLien CHAR(10), S6Amount3rdLien CHAR(10), S6Amount4thLien CHAR(10), S6AdditionalLiens "
        "CHAR(5), S6InsuranceCompanyCode CHAR(10), S6InsuranceCompanyName CHAR(35), S6InsurancePolicyNumber "
        "CHAR(25), S6InsuranceStatus CHAR(25), S7DescCondition1 CHAR(40), S7DescCondition2 CHAR(40), "
        "S7DescCondition3 CHAR(40), S7DescCondition4 CHAR(40), S7DescCondition5 CHAR(40), S7DescCondition6 "
        "CHAR(40), S7DescCondition7 CHAR(40), S7DescCondition8 CHAR(40), S7DescCondition9 CHAR(40), "
        "S7DescCondition10 CHAR(40), S8Message1 CHAR(90), S8Message2 CHAR(90), S8Message3 CHAR(90), "
        "S8Message4 CHAR(90), S8Message5 CHAR(90), S8Message6 CHAR(90), S8Message7 CHAR(90), S8Message8 "
        "CHAR(90), S8Message9 CHAR(90), S8Message10 CHAR(90)");
    EXPECT_EQ(inq.fields[0].name, QStringLiteral("CompanyCode"));
    EXPECT_EQ(inq.fields[7].type, tabledb::FieldType::Boolean);
    EXPECT_EQ(inq.fields[11].type, tabledb::FieldType::Date);
    EXPECT_EQ(inq.fields[14].size, 200);
    EXPECT_EQ(inq.fields[23].name, QStringLiteral("S2PlatetypeColor"));
    EXPECT_EQ(inq.fields.back().name, QStringLiteral("S8Message10"));
    EXPECT_EQ(inq.fields.back().size, 90);
    ASSERT_NE(inq.primaryKey(), nullptr);
    EXPECT_EQ(inq.primaryKey()->fields,
              QStringList({"CompanyCode", "StateCode", "UserID", "InqID", "ControlNbr", "MachineCode"}));
    QStringList indexes;
    // The primary key is left out, so these six named indexes plus the key make the 7 indexes the
    // other tests count.
    for (const auto& idx : inq.indexes)
        if (!idx.primary) indexes << idx.name + "(" + idx.fields.join(',') + ")";
    indexes.sort();
    EXPECT_EQ(indexes, QStringList({"ByCompany(CompanyCode)", "ByCompanyAndControlNbr(CompanyCode,ControlNbr)",
                                    "ByControl(CompanyCode,UserID,ControlNbr)", "ByInquiry(CompanyCode,UserID,InqID)",
                                    "ByReason(S2ReasonCode)", "ByUserAndMachine(UserID,MachineCode,InqRecordPrinted)"}));

    const auto codes = tabledb::describeTable(dataDir(), QString::fromLatin1(kCodesTable));
    ASSERT_EQ(codes.fields.size(), 4u);
    EXPECT_EQ(codes.fields[3].name, QStringLiteral("DMVCode"));
    EXPECT_EQ(codes.fields[3].size, 9);
    // With CompanyID and StateCode as the key, a company holds at most one codes row per state.
    EXPECT_EQ(codes.primaryKey()->fields, QStringList({"CompanyID", "StateCode"}));
}

TEST_F(InquiryStore, OnlyTheMissingTableIsCreated)
{
    TdmTNLumData dm(dataDir(), tblsDir());
    dm.EnsureInquiryTables();
    // Puts one row in the codes table before the inquiry table is dropped. The count of 1
    // afterwards shows that recreating the inquiry table left the codes table alone.
    tabledb::execSql(dataDir(), QStringLiteral("INSERT INTO \"LumCodes.DB\" VALUES (?, ?, ?, ?)"),
                     {12, "TN", "CMF12345", "DMV000001"});
    tabledb::deleteTable(dataDir(), QString::fromLatin1(kInquiryTable));

    // True because one table had to be created, even though the other already existed.
    EXPECT_TRUE(dm.EnsureInquiryTables());
    EXPECT_EQ(tabledb::describeTable(dataDir(), QString::fromLatin1(kInquiryTable)).indexes.size(), 7u);
    EXPECT_EQ(tabledb::describeTable(dataDir(), QString::fromLatin1(kCodesTable)).recordCount, 1);
}

// A table written by an earlier version has only the five named indexes:
// ensuring the store adds the clerk's index and keeps every row.
TEST_F(InquiryStore, EarlierInquiryTableGetsTheClerkIndex)
{
    QDir().mkpath(dataDir());
    // Dropping the last statement must leave a list ending at ByControl. If the statement order
    // changes, this assert fails instead of the test silently building a table missing some other
    // index.
    QStringList earlier = InquiryTableSql();
    earlier.removeLast();
    ASSERT_TRUE(earlier.last().contains(QStringLiteral("ByControl")));
    ASSERT_TRUE(tabledb::createTableIfMissing(dataDir(), QString::fromLatin1(kInquiryTable), earlier));
    {
        // Scoped so this Table is destroyed before the store opens the same file.
        Table t(dataDir(), QString::fromLatin1(kInquiryTable));
        t.open();
        addInquiry(t, QStringLiteral("CLERK1"), QStringLiteral("A1B2C3D4"), QStringLiteral("C1"), QDate(2024, 5, 1));
    }

    TdmTNLumData dm(dataDir(), tblsDir());
    // Adding the missing index still returns false: only a created table makes the call report
    // true.
    EXPECT_FALSE(dm.EnsureInquiryTables());
    const auto info = tabledb::describeTable(dataDir(), QString::fromLatin1(kInquiryTable));
    QStringList names;
    for (const auto& idx : info.indexes)
        if (!idx.primary) names << idx.name;
    names.sort();
    EXPECT_EQ(names, QStringList({"ByCompany", "ByCompanyAndControlNbr", "ByControl", "ByInquiry", "ByReason",
                                  "ByUserAndMachine"}));
    EXPECT_EQ(info.recordCount, 1);
    // With all six named indexes present, a second call adds nothing and the index count stays at
    // 7.
    EXPECT_FALSE(dm.EnsureInquiryTables()); // a second time changes nothing
    EXPECT_EQ(tabledb::describeTable(dataDir(), QString::fromLatin1(kInquiryTable)).indexes.size(), 7u);
}

TEST_F(InquiryStore, DamagedInquiryTableReachesTheCaller)
{
    QDir().mkpath(dataDir());
    const QString path = tabledb::tablePath(dataDir(), QString::fromLatin1(kInquiryTable));
    // The file starts with the SQLite header text but holds no readable database after it.
    const QByteArray garbage = QByteArray("SQLite format 3") + QByteArray(2000, '\x01');
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(garbage);
    }
    TdmTNLumData dm(dataDir(), tblsDir());
    // The error reaches the caller. The codes table is still absent afterwards, so nothing after
    // the failing inquiry table was created.
    EXPECT_THROW(dm.EnsureInquiryTables(), DatabaseError);
    EXPECT_FALSE(tabledb::tableExists(dataDir(), QString::fromLatin1(kCodesTable)));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The damaged file is left byte for byte as written; nothing rewrote or replaced it.
    EXPECT_EQ(f.readAll(), garbage);
}

TEST_F(InquiryStore, ViewsPointAtTheirFolders)
{
    TdmTNLumData dm(dataDir(), tblsDir());
    for (Table* v : {&dm.LumInquiryTbl, &dm.LumInquiryFindTbl, &dm.LumInquiryInputTbl, &dm.LumCompanyTbl,
                     &dm.LumCodesTbl})
        EXPECT_EQ(v->folder(), dataDir());
    EXPECT_EQ(dm.LumTagClassTbl.folder(), tblsDir());
    EXPECT_EQ(dm.LumDLNStatusTbl.tableName(), QStringLiteral("TNDLStatus.DB"));
    // Exactly one filter, StateCode = "TN", on each of these four views. The company view, checked
    // next, has none.
    for (Table* v : {&dm.LumInquiryTbl, &dm.LumInquiryFindTbl, &dm.LumInquiryInputTbl, &dm.LumCodesTbl}) {
        ASSERT_EQ(v->filters().size(), 1u);
        EXPECT_EQ(v->filters()[0].field, QStringLiteral("StateCode"));
        EXPECT_EQ(v->filters()[0].value.toString(), QStringLiteral("TN"));
    }
    EXPECT_TRUE(dm.LumCompanyTbl.filters().empty());
}

TEST_F(InquiryStore, InquiryColumnDropsTheKind)
{
    // Everything up to and including the colon is dropped. "VIN", with no colon, gives an empty
    // string.
    EXPECT_EQ(TdmTNLumData::InqIDData(QStringLiteral("VIN:1HGCM82633A004352")), QStringLiteral("1HGCM82633A004352"));
    EXPECT_EQ(TdmTNLumData::InqIDData(QStringLiteral("LIC:ABC123")), QStringLiteral("ABC123"));
    EXPECT_EQ(TdmTNLumData::InqIDData(QStringLiteral("VIN")), QString());

    TdmTNLumData dm(dataDir(), tblsDir());
    dm.EnsureInquiryTables();
    dm.LumInquiryTbl.open();
    addInquiry(dm.LumInquiryTbl, "CLERK1", "A1B2C3D4", "C1", QDate(2026, 1, 1));
    // Gives "C1" because addInquiry stored InqID as "VIN:C1".
    EXPECT_EQ(dm.InqIDData(), QStringLiteral("C1"));
    const auto& cols = TdmTNLumData::LumInquiryColumns();
    ASSERT_EQ(cols.size(), 5u);
    EXPECT_EQ(cols[1].FieldName, QStringLiteral("InqIDData"));
    // The fifth caption ends in two spaces, and the comparison keeps them.
    EXPECT_EQ(cols[4].Caption, QStringLiteral("Record Printed  "));
}

// With the clock at 10 March, rows on or before 10 March minus days are deleted, by calendar day.
// For days = 7 the cut is 3 March, so D01 and D03 go and D04 stays, at 00:00, 12:00 or 23:59:59
// alike. Days 0 and -3 keep the same rows as 7. Days 1 cuts at 9 March, leaving D10. Days 30 keeps
// all five.
TEST_F(InquiryStore, PurgeOnCalendarDays)
{
    TdmTNLumData dm(dataDir(), tblsDir());
    dm.EnsureInquiryTables();
    Table writer(dataDir(), QString::fromLatin1(kInquiryTable));
    writer.open();

    struct Case {
        int days;
        QTime at;
        QStringList kept;
    } cases[] = {
        {7, QTime(12, 0), {"D04", "D09", "D10"}},
        {7, QTime(0, 0), {"D04", "D09", "D10"}},
        {7, QTime(23, 59, 59), {"D04", "D09", "D10"}},
        {0, QTime(12, 0), {"D04", "D09", "D10"}},
        {-3, QTime(12, 0), {"D04", "D09", "D10"}},
        {1, QTime(12, 0), {"D10"}},
        {30, QTime(12, 0), {"D01", "D03", "D04", "D09", "D10"}},
    };
    for (const Case& c : cases) {
        // The SQL delete bypasses the writer, so the writer is refreshed before it appends the
        // case's rows.
        tabledb::execSql(dataDir(), QStringLiteral("DELETE FROM \"LumInquiry.DB\""));
        writer.refresh();
        for (int day : {1, 3, 4, 9, 10})
            addInquiry(writer, "CLERK1", "A1B2C3D4", QStringLiteral("D%1").arg(day, 2, 10, QLatin1Char('0')),
                       QDate(2026, 3, day));
        // Rows the list does not show stay whatever their age.
        addInquiry(writer, "CLERK1", "A1B2C3D4", "PRINTED", QDate(2025, 1, 1), "Yes");
        addInquiry(writer, "CLERK2", "A1B2C3D4", "USER2", QDate(2025, 1, 1));
        addInquiry(writer, "CLERK1", "99887766", "OTHERWS", QDate(2025, 1, 1));

        // The clock object lives to the end of this iteration, so each case's purge sees its own
        // fixed moment.
        lum::FixedClock clock(QDateTime(QDate(2026, 3, 10), c.at));
        applyListFilter(dm.LumInquiryTbl);
        dm.RemoveOldInquiries(c.days);
        QStringList want = c.kept;
        // The three rows outside the list filter are expected in every case, however old.
        want << "OTHERWS" << "PRINTED" << "USER2";
        want.sort();
        EXPECT_EQ(controls(), want) << "days " << c.days << " at " << c.at.toString().toStdString();
        dm.LumInquiryTbl.close();
    }
}

TEST_F(InquiryStore, InquiryIsACalculatedFieldAndTheCompanyViewHasItsSixteenFields)
{
    TdmTNLumData dm(dataDir(), tblsDir());
    dm.EnsureInquiryTables();
    dm.LumInquiryTbl.open();
    addInquiry(dm.LumInquiryTbl, "CLERK1", "A1B2C3D4", "1HGCM82633A004352", QDate(2026, 1, 1));
    const tabledb::Field inquiry = dm.LumInquiryTbl.fieldByName(QStringLiteral("InqIDData"));
    EXPECT_EQ(inquiry.asString(), QStringLiteral("1HGCM82633A004352"));
    // The calculated InqIDData column reports size 31.
    EXPECT_EQ(inquiry.size(), 31);
    EXPECT_EQ(dm.InqIDData(), QStringLiteral("1HGCM82633A004352"));

    // A company table with a column more than the view knows.
    QStringList defs;
    for (const QString& c : TdmTNLumData::CompanyFields())
        defs << c + (c == "CompanyId" ? " INTEGER" : c == "UseAutoControl" ? " BOOLEAN" : " CHAR(30)");
    tabledb::execSql(dataDir(), "CREATE TABLE \"Company.DB\" (" + defs.join(", ") + ", Extra CHAR(5), PRIMARY KEY(CompanyId))");
    dm.LumCompanyTbl.open();
    QStringList names;
    for (const auto& f : dm.LumCompanyTbl.fieldDefs()) names << f.name;
    // The opened view exposes exactly CompanyFields, in that order, so Extra cannot be reached by
    // name and throws.
    EXPECT_EQ(names, TdmTNLumData::CompanyFields());
    EXPECT_THROW(dm.LumCompanyTbl.fieldByName(QStringLiteral("Extra")), DatabaseError);
}

// Where the clocks go forward at midnight, that day has no midnight: the
// purge still keeps a row by its calendar day.
TEST_F(InquiryStore, PurgeWhereDaylightSavingStartsAtMidnight)
{
    if (!QFile::exists(QStringLiteral("/usr/share/zoneinfo/America/Havana"))) GTEST_SKIP() << "no time zone data";
    const QByteArray oldTz = qgetenv("TZ");
    const bool hadTz = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "America/Havana"); // clocks go from 00:00 to 01:00 on 8 March 2026
    tzset();
    TdmTNLumData dm(dataDir(), tblsDir());
    dm.EnsureInquiryTables();
    Table writer(dataDir(), QString::fromLatin1(kInquiryTable));
    writer.open();
    for (int day : {2, 3, 4, 7, 8, 9})
        addInquiry(writer, "CLERK1", "A1B2C3D4", QStringLiteral("D%1").arg(day), QDate(2026, 3, day));
    // The clock is 00:30 on 10 March. Days 7 cuts at 3 March, removing D2 and D3. The second pass
    // runs on what is left: days 3 cuts at 7 March, removing D4 and D7 and leaving D8 and D9.
    for (const auto& [days, kept] : {std::pair{7, QStringList{"D4", "D7", "D8", "D9"}}, std::pair{3, QStringList{"D8", "D9"}}}) {
        lum::FixedClock clock(QDateTime(QDate(2026, 3, 10), QTime(0, 30)));
        applyListFilter(dm.LumInquiryTbl);
        dm.RemoveOldInquiries(days);
        EXPECT_EQ(controls(), kept) << days;
        dm.LumInquiryTbl.close();
    }
    // Restores the original TZ, or unsets it if there was none, and calls tzset so later tests in
    // this process use the original zone.
    if (hadTz) qputenv("TZ", oldTz);
    else qunsetenv("TZ");
    tzset();
}

// Two programs ensuring the store's tables in one fresh data folder at the
// same moment, many times: both succeed and every table is whole.
TEST(InquiryStoreSharing, TwoProgramsEnsureTheTablesAtOnce)
{
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        QTemporaryDir dir;
        const QString folder = dir.path() + QStringLiteral("/");
        std::vector<std::unique_ptr<QProcess>> procs;
        for (int i = 0; i < 2; ++i) {
            procs.emplace_back(new QProcess);
            // Both processes get the same fresh folder and are started before the go file exists.
            procs.back()->start(QStringLiteral(ENSURE_TABLES_PROGRAM), {folder});
            ASSERT_TRUE(procs.back()->waitForStarted());
        }
        // The go file is written only after both processes have started.
        QFile go(folder + QStringLiteral("go"));
        ASSERT_TRUE(go.open(QIODevice::WriteOnly));
        go.close();
        int createdInquiry = 0;
        for (auto& p : procs) {
            ASSERT_TRUE(p->waitForFinished(60000));
            EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
            // Counts the processes whose output names LumInquiry.DB; exactly one of the two may
            // report it.
            if (p->readAllStandardOutput().contains("LumInquiry.DB")) ++createdInquiry;
        }
        EXPECT_EQ(createdInquiry, 1);
        // Each table must exist whole: 7 indexes on the inquiry table and 1 on each of the other
        // three.
        for (const auto& [table, indexes] : {std::pair{"LumInquiry.DB", 7u}, std::pair{"LumCodes.DB", 1u},
                                             std::pair{"COMMHDR.DB", 1u}, std::pair{"COMM.DB", 1u}})
            EXPECT_EQ(tabledb::describeTable(folder, QString::fromLatin1(table)).indexes.size(), indexes) << table;
        // With go removed, the folder must hold only the four table files, hidden entries
        // included.
        QFile::remove(folder + QStringLiteral("go"));
        QStringList files = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        files.sort();
        EXPECT_EQ(files, QStringList({"COMM.DB", "COMMHDR.DB", "LumCodes.DB", "LumInquiry.DB"}));
    }
}

TEST_F(InquiryStore, PurgeReadsTheSetting)
{
    // The settings file lives below the data root of the folder layout object.
    TLumApplication app;
    TLumApplication* previous = LumApp;
    // Points the global LumApp at a local application so the purge-days setting written next goes
    // where RemoveOldInquiries reads it.
    LumApp = &app;
    TGlobal().SetInquiryPurgeDays(2);

    TdmTNLumData dm(dataDir(), tblsDir());
    dm.EnsureInquiryTables();
    Table writer(dataDir(), QString::fromLatin1(kInquiryTable));
    writer.open();
    for (int day : {7, 8, 9}) addInquiry(writer, "CLERK1", "A1B2C3D4", QStringLiteral("D%1").arg(day), QDate(2026, 3, day));
    lum::FixedClock clock(QDateTime(QDate(2026, 3, 10), QTime(9, 0)));
    applyListFilter(dm.LumInquiryTbl);
    // With no argument, the purge uses the stored 2 days. The cut is 8 March, so D7 and D8 go and
    // only D9 is left.
    dm.RemoveOldInquiries();
    EXPECT_EQ(controls(), QStringList({"D9"}));
    // Puts the previous application back before the local one is destroyed at the end of the test.
    LumApp = previous;
}
