// The inquiry store: its tables, the list's calculated column and the purge.
#include <LumData.h>

#include <CAppl.h>
#include <Clock.h>
#include <TN_GLob.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using tabledb::DatabaseError;
using tabledb::Table;

namespace {

class InquiryStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        m_data = m_root.path() + QStringLiteral("/DATA/");
        m_tbls = m_root.path() + QStringLiteral("/TBLS/");
    }

    QString dataDir() const { return m_data; }
    QString tblsDir() const { return m_tbls; }

    // An inquiry row saved on the given day.
    static void addInquiry(Table& t, const QString& user, const QString& machine, const QString& control,
                           const QDate& saved, const char* printed = "No")
    {
        t.append();
        t.fieldByName("CompanyCode").setAsString(QStringLiteral("12"));
        t.fieldByName("StateCode").setAsString(QStringLiteral("TN"));
        t.fieldByName("UserID").setAsString(user);
        t.fieldByName("InqID").setAsString(QStringLiteral("VIN:") + control);
        t.fieldByName("ControlNbr").setAsString(control);
        t.fieldByName("MachineCode").setAsString(machine);
        t.fieldByName("InqRecordPrinted").setAsString(QString::fromLatin1(printed));
        if (saved.isValid()) t.fieldByName("InqRecordCreateDate").setAsDate(saved);
        t.post();
    }

    // The list window's filter: this user's unprinted inquiries of this workstation.
    static void applyListFilter(Table& list)
    {
        list.setFilters({{"UserID", "CLERK1"}, {"MachineCode", "A1B2C3D4"}, {"InqRecordPrinted", "No"},
                         {"StateCode", "TN"}});
        if (!list.isOpen()) list.open();
    }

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
    QTemporaryDir m_root{QString::fromLocal8Bit(qgetenv("LUM_COMMON_APPDATA")) + QStringLiteral("/t-XXXXXX")};
    QString m_data;
    QString m_tbls;
};

} // namespace

TEST_F(InquiryStore, CreatesBothTablesWithKeysAndIndexes)
{
    TdmTNLumData dm(dataDir(), tblsDir());
    EXPECT_TRUE(dm.EnsureInquiryTables());
    EXPECT_FALSE(dm.EnsureInquiryTables());

    const auto inq = tabledb::describeTable(dataDir(), QString::fromLatin1(kInquiryTable));
    ASSERT_EQ(inq.fields.size(), 125u);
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
    for (const auto& idx : inq.indexes)
        if (!idx.primary) indexes << idx.name + "(" + idx.fields.join(',') + ")";
    indexes.sort();
    EXPECT_EQ(indexes, QStringList({"ByCompany(CompanyCode)", "ByCompanyAndControlNbr(CompanyCode,ControlNbr)",
                                    "ByControl(CompanyCode,UserID,ControlNbr)", "ByInquiry(CompanyCode,UserID,InqID)",
                                    "ByReason(S2ReasonCode)"}));

    const auto codes = tabledb::describeTable(dataDir(), QString::fromLatin1(kCodesTable));
    ASSERT_EQ(codes.fields.size(), 4u);
    EXPECT_EQ(codes.fields[3].name, QStringLiteral("DMVCode"));
    EXPECT_EQ(codes.fields[3].size, 9);
    EXPECT_EQ(codes.primaryKey()->fields, QStringList({"CompanyID", "StateCode"}));
}

TEST_F(InquiryStore, OnlyTheMissingTableIsCreated)
{
    TdmTNLumData dm(dataDir(), tblsDir());
    dm.EnsureInquiryTables();
    tabledb::execSql(dataDir(), QStringLiteral("INSERT INTO \"LumCodes.DB\" VALUES (?, ?, ?, ?)"),
                     {12, "TN", "CMF12345", "DMV000001"});
    tabledb::deleteTable(dataDir(), QString::fromLatin1(kInquiryTable));

    EXPECT_TRUE(dm.EnsureInquiryTables());
    EXPECT_EQ(tabledb::describeTable(dataDir(), QString::fromLatin1(kInquiryTable)).indexes.size(), 6u);
    EXPECT_EQ(tabledb::describeTable(dataDir(), QString::fromLatin1(kCodesTable)).recordCount, 1);
}

TEST_F(InquiryStore, DamagedInquiryTableReachesTheCaller)
{
    QDir().mkpath(dataDir());
    const QString path = tabledb::tablePath(dataDir(), QString::fromLatin1(kInquiryTable));
    const QByteArray garbage = QByteArray("SQLite format 3") + QByteArray(2000, '\x01');
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(garbage);
    }
    TdmTNLumData dm(dataDir(), tblsDir());
    EXPECT_THROW(dm.EnsureInquiryTables(), DatabaseError);
    EXPECT_FALSE(tabledb::tableExists(dataDir(), QString::fromLatin1(kCodesTable)));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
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
    for (Table* v : {&dm.LumInquiryTbl, &dm.LumInquiryFindTbl, &dm.LumInquiryInputTbl, &dm.LumCodesTbl}) {
        ASSERT_EQ(v->filters().size(), 1u);
        EXPECT_EQ(v->filters()[0].field, QStringLiteral("StateCode"));
        EXPECT_EQ(v->filters()[0].value.toString(), QStringLiteral("TN"));
    }
    EXPECT_TRUE(dm.LumCompanyTbl.filters().empty());
}

TEST_F(InquiryStore, InquiryColumnDropsTheKind)
{
    EXPECT_EQ(TdmTNLumData::InqIDData(QStringLiteral("VIN:1HGCM82633A004352")), QStringLiteral("1HGCM82633A004352"));
    EXPECT_EQ(TdmTNLumData::InqIDData(QStringLiteral("LIC:ABC123")), QStringLiteral("ABC123"));
    EXPECT_EQ(TdmTNLumData::InqIDData(QStringLiteral("VIN")), QString());

    TdmTNLumData dm(dataDir(), tblsDir());
    dm.EnsureInquiryTables();
    dm.LumInquiryTbl.open();
    addInquiry(dm.LumInquiryTbl, "CLERK1", "A1B2C3D4", "C1", QDate(2026, 1, 1));
    EXPECT_EQ(dm.InqIDData(), QStringLiteral("C1"));
    const auto& cols = TdmTNLumData::LumInquiryColumns();
    ASSERT_EQ(cols.size(), 5u);
    EXPECT_EQ(cols[1].FieldName, QStringLiteral("InqIDData"));
    EXPECT_EQ(cols[4].Caption, QStringLiteral("Record Printed  "));
}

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
        tabledb::execSql(dataDir(), QStringLiteral("DELETE FROM \"LumInquiry.DB\""));
        writer.refresh();
        for (int day : {1, 3, 4, 9, 10})
            addInquiry(writer, "CLERK1", "A1B2C3D4", QStringLiteral("D%1").arg(day, 2, 10, QLatin1Char('0')),
                       QDate(2026, 3, day));
        // Rows the list does not show stay whatever their age.
        addInquiry(writer, "CLERK1", "A1B2C3D4", "PRINTED", QDate(2025, 1, 1), "Yes");
        addInquiry(writer, "CLERK2", "A1B2C3D4", "USER2", QDate(2025, 1, 1));
        addInquiry(writer, "CLERK1", "99887766", "OTHERWS", QDate(2025, 1, 1));

        lum::FixedClock clock(QDateTime(QDate(2026, 3, 10), c.at));
        applyListFilter(dm.LumInquiryTbl);
        dm.RemoveOldInquiries(c.days);
        QStringList want = c.kept;
        want << "OTHERWS" << "PRINTED" << "USER2";
        want.sort();
        EXPECT_EQ(controls(), want) << "days " << c.days << " at " << c.at.toString().toStdString();
        dm.LumInquiryTbl.close();
    }
}

TEST_F(InquiryStore, PurgeReadsTheSetting)
{
    // The settings file lives below the data root of the folder layout object.
    TLumApplication app;
    TLumApplication* previous = LumApp;
    LumApp = &app;
    TGlobal().SetInquiryPurgeDays(2);

    TdmTNLumData dm(dataDir(), tblsDir());
    dm.EnsureInquiryTables();
    Table writer(dataDir(), QString::fromLatin1(kInquiryTable));
    writer.open();
    for (int day : {7, 8, 9}) addInquiry(writer, "CLERK1", "A1B2C3D4", QStringLiteral("D%1").arg(day), QDate(2026, 3, day));
    lum::FixedClock clock(QDateTime(QDate(2026, 3, 10), QTime(9, 0)));
    applyListFilter(dm.LumInquiryTbl);
    dm.RemoveOldInquiries();
    EXPECT_EQ(controls(), QStringList({"D9"}));
    LumApp = previous;
}
