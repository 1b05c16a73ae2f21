// The staging tables: creation, the workstation restriction, clearing and
// the stored replies.
#include "StagingFixture.h"

#include <TN_parse.h>

#include <QFile>

#include <cstring>

using tabledb::DatabaseError;
using tabledb::ErrorKind;
using tabledb::Table;

namespace {

// kMine is the workstation under test; rows under kOther must never be seen or touched by it.
const QString kMine = QStringLiteral("A1B2C3D4");
const QString kOther = QStringLiteral("99887766");

class Staging : public StagingFixture {
protected:
    // Appends and posts one COMM.DB row. RecordID is always 1 and Instance always 0, so rows
    // differ only in machine and control, both of which belong to the primary key.
    void addComm(const QString& machine, const QString& control)
    {
        Table t(dataDir(), QString::fromLatin1(kCommTable));
        t.open();
        t.append();
        set(t, "RecordID", 1);
        set(t, "MachineCode", machine);
        set(t, "Control", control);
        set(t, "InquiryID", QStringLiteral("VIN:") + control);
        set(t, "Instance", 0);
        t.post();
    }
    // Counts through SQL on the file itself, so the count ignores the module's filtered views and
    // also sees rows they would hide.
    qint64 commRows(const QString& machine)
    {
        return tabledb::execSql(dataDir(), QStringLiteral("SELECT COUNT(*) FROM \"COMM.DB\" WHERE MachineCode = ?"),
                                {machine})
            .rows[0][0]
            .toLongLong();
    }
};

// Every column with its type and width, in table order.
QStringList fieldNames(const tabledb::TableInfo& info)
{
    // Renders each column as "name TYPE(width)" so whole schemas can be compared as one joined
    // string.
    QStringList names;
    for (const auto& f : info.fields) names << f.name + ' ' + f.declaredType();
    return names;
}

} // namespace

// Pins both staging schemas, column by column with their keys, and requires DataRec to be the last
// column and a memo. It also checks how TdmLumTbls names its two databases: LumData on the data
// directory with the Paradox driver and BCD off, and LumTbls on the tables directory.
TEST_F(Staging, TablesWithTheirKeys)
{
    const auto hdr = tabledb::describeTable(dataDir(), QString::fromLatin1(kCommHdrTable));
    EXPECT_EQ(fieldNames(hdr).join(','),
              QStringLiteral("ID INTEGER,MachineCode CHAR(8),StateCode CHAR(4),CompCode CHAR(8),ReqCode CHAR(8),"
                             "UserID CHAR(8),Passwd CHAR(8),TranType CHAR(4),Status CHAR(2),ProcDate DATE,"
                             "TitleNum CHAR(12),Version CHAR(5),Reference CHAR(8),LumRef CHAR(15),EFTDate CHAR(10),"
                             "EFTAmt CHAR(8),MiscProcDate TIME,MiscRef CHAR(15),ProcLevel CHAR(1),CreateDate DATE"));
    ASSERT_NE(hdr.primaryKey(), nullptr);
    EXPECT_EQ(hdr.primaryKey()->fields, QStringList({"ID", "MachineCode", "StateCode"}));

    const auto comm = tabledb::describeTable(dataDir(), QString::fromLatin1(kCommTable));
    EXPECT_EQ(fieldNames(comm).join(','),
              QStringLiteral("RecordID INTEGER,MachineCode CHAR(8),Control CHAR(8),InquiryID CHAR(30),Instance INTEGER,"
                             "BlobSize INTEGER,MoreData BOOLEAN,DataRec MEMO"));
    ASSERT_NE(comm.primaryKey(), nullptr);
    EXPECT_EQ(comm.primaryKey()->fields, QStringList({"RecordID", "MachineCode", "Control", "InquiryID", "Instance"}));
    EXPECT_EQ(comm.fields.back().type, tabledb::FieldType::Memo);

    TdmLumTbls module(dataDir(), tblsDir(), kMine);
    EXPECT_EQ(module.dbLumData.DatabaseName, QStringLiteral("LumData"));
    EXPECT_EQ(module.dbLumData.Params,
              QStringList({"PATH=" + dataDir(), "DEFAULT DRIVER=PARADOX", "ENABLE BCD=FALSE"}));
    EXPECT_EQ(module.dbLumTbls.Params.first(), "PATH=" + tblsDir());
}

// COMMHDR.DB is replaced by a foreign two-column table. EnsureStagingTables must neither rebuild
// it nor touch COMM.DB, which keeps its row.
TEST_F(Staging, ExistingTablesAreLeftAsTheyAre)
{
    addComm(kMine, QStringLiteral("C1"));
    tabledb::deleteTable(dataDir(), QString::fromLatin1(kCommHdrTable));
    tabledb::execSql(dataDir(), QStringLiteral("CREATE TABLE \"COMMHDR.DB\" (ID INTEGER, Old CHAR(3), PRIMARY KEY (ID))"));
    EnsureStagingTables(dataDir());
    EXPECT_EQ(fieldNames(tabledb::describeTable(dataDir(), QString::fromLatin1(kCommHdrTable))).join(','),
              QStringLiteral("ID INTEGER,Old CHAR(3)"));
    EXPECT_EQ(commRows(kMine), 1);
}

// A COMM.DB overwritten with 3000 junk bytes must raise a DatabaseError of a kind other than
// NotFound. It must do so before COMMHDR.DB is created, and it must leave the damaged file byte
// for byte as it was.
TEST_F(Staging, DamagedTableStopsBeforeAnythingIsCreated)
{
    tabledb::deleteTable(dataDir(), QString::fromLatin1(kCommHdrTable));
    const QString comm = tabledb::tablePath(dataDir(), QString::fromLatin1(kCommTable));
    tabledb::deleteTable(dataDir(), QString::fromLatin1(kCommTable));
    const QByteArray garbage(3000, '\x5a');
    {
        // The QFile lives in its own scope, so the junk is flushed and the file closed before
        // EnsureStagingTables opens it.
        QFile f(comm);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(garbage);
    }
    try {
        EnsureStagingTables(dataDir());
        // This line is reached only if no exception was thrown.
        FAIL() << "a damaged COMM.DB went unnoticed";
    } catch (const DatabaseError& e) {
        EXPECT_NE(e.kind(), ErrorKind::NotFound);
    }
    EXPECT_FALSE(tabledb::tableExists(dataDir(), QString::fromLatin1(kCommHdrTable)));
    QFile f(comm);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), garbage);
}

// OpenInquiryStaging opens all three views, each with exactly one filter on this workstation's
// machine code, so only C1 of the three COMM rows is visible. CloseInquiryStaging must close the
// views and drop the filters again.
TEST_F(Staging, ViewsSeeOnlyThisWorkstation)
{
    addComm(kMine, QStringLiteral("C1"));
    addComm(kOther, QStringLiteral("C2"));
    addComm(kOther, QStringLiteral("C3"));
    TdmLumTbls module(dataDir(), tblsDir(), kMine);
    module.OpenInquiryStaging();
    for (Table* v : {&module.CommTbl, &module.CommHdrTbl, &module.CommHdrInqTbl}) {
        ASSERT_TRUE(v->isOpen());
        ASSERT_EQ(v->filters().size(), 1u);
        EXPECT_EQ(v->filters()[0].value.toString(), kMine);
    }
    EXPECT_EQ(module.CommTbl.recordCount(), 1);
    EXPECT_EQ(str(module.CommTbl, "Control"), QStringLiteral("C1"));
    module.CloseInquiryStaging();
    for (Table* v : {&module.CommTbl, &module.CommHdrTbl, &module.CommHdrInqTbl}) {
        EXPECT_FALSE(v->isOpen());
        EXPECT_TRUE(v->filters().empty());
    }
}

// Clearing deletes this workstation's three rows and leaves the other machine's row. It ends with
// CommTbl closed, and a second call with nothing left to delete must not throw.
TEST_F(Staging, ClearingLeavesOtherWorkstationsAlone)
{
    for (const char* c : {"C1", "C2", "C3"}) addComm(kMine, QString::fromLatin1(c));
    addComm(kOther, QStringLiteral("C9"));
    TdmLumTbls module(dataDir(), tblsDir(), kMine);
    module.ClearInquiryStaging();
    EXPECT_EQ(commRows(kMine), 0);
    EXPECT_EQ(commRows(kOther), 1);
    EXPECT_FALSE(module.CommTbl.isOpen());
    module.ClearInquiryStaging(); // nothing left: still fine
}

// The record is 920 bytes, with the header taking 19 and the rest filling the R run, so index 40
// falls inside the data. AppendReply must store all of it, and ReadReply in a fresh module must
// return the same length with the zero byte turned into a blank.
TEST_F(Staging, LongReplyIsStoredWhole)
{
    // A reply far longer than the part of the memo kept in the row, with zero bytes in it.
    std::string record = "TN02$CMF$$$$TINQ$1^";
    record += std::string(900, 'R');
    record[40] = '\0';
    record += "%";
    HostBuffer buffer{};
    std::memcpy(buffer.data(), record.data(), record.size());

    TdmLumTbls module(dataDir(), tblsDir(), kMine);
    module.OpenInquiryStaging();
    module.AppendReply(12, QStringLiteral("CTL1"), QStringLiteral("VIN:1HGCM82633A004352"), buffer,
                       std::uint16_t(record.size()));
    module.CloseInquiryStaging();

    TdmLumTbls again(dataDir(), tblsDir(), kMine);
    again.OpenInquiryStaging();
    ASSERT_EQ(again.CommTbl.recordCount(), 1);
    EXPECT_EQ(again.CommTbl.fieldByName("BlobSize").asInteger(), qint64(record.size()));
    EXPECT_EQ(again.CommTbl.fieldByName("Instance").asInteger(), 0);
    EXPECT_EQ(str(again.CommTbl, "InquiryID"), QStringLiteral("VIN:1HGCM82633A004352"));
    HostBuffer back;
    // The buffer is pre-filled with '#' so the NUL checked at back[n] can only have been written
    // by ReadReply.
    back.fill('#');
    const std::uint16_t n = again.ReadReply(back);
    ASSERT_EQ(n, record.size());
    record[40] = ' ';
    EXPECT_EQ(std::string(back.data(), n), record);
    EXPECT_EQ(back[n], '\0');
}

// BlobSize claims 60000 bytes while the memo holds only "ABC%". ReadReply must return 4 and put
// the NUL right after the memo's bytes rather than trust the stored size.
TEST_F(Staging, StoredSizeBeyondTheMemoIsNotTrusted)
{
    TdmLumTbls module(dataDir(), tblsDir(), kMine);
    module.OpenInquiryStaging();
    module.CommTbl.append();
    set(module.CommTbl, "RecordID", 1);
    set(module.CommTbl, "MachineCode", kMine);
    set(module.CommTbl, "BlobSize", 60000);
    module.CommTbl.fieldByName("DataRec").setAsBytes("ABC%");
    module.CommTbl.post();
    HostBuffer back;
    EXPECT_EQ(module.ReadReply(back), 4);
    EXPECT_EQ(std::string(back.data(), 5), std::string("ABC%\0", 5));
}
