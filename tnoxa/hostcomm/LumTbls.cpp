/*
 * Defines the staging tables' layouts and the data module that opens, clears, fills and reads
 * them. The constructor points all three views at the data folder. OpenInquiryStaging then opens
 * each one with a machine-code filter, AppendReply and ReadReply work on CommTbl while it is open
 * that way, and CloseInquiryStaging drops pending edits and closes the views again.
 * ClearInquiryStaging opens and closes CommTbl by itself, so it does not need the others open.
 */
#include "LumTbls.h"

#include <CAppl.h>
#include <CFileUtl.h>

#include <algorithm>
#include <cstring>

using tabledb::DatabaseError;
using tabledb::ErrorKind;
using tabledb::Table;

namespace {

const QString kCreateCommHdr = QStringLiteral(
    "CREATE TABLE \"COMMHDR.DB\" ("
    "ID INTEGER, MachineCode CHAR(8), StateCode CHAR(4), CompCode CHAR(8), ReqCode CHAR(8), UserID CHAR(8), "
    "Passwd CHAR(8), TranType CHAR(4), Status CHAR(2), ProcDate DATE, TitleNum CHAR(12), Version CHAR(5), "
    "Reference CHAR(8), LumRef CHAR(15), EFTDate CHAR(10), EFTAmt CHAR(8), MiscProcDate TIME, MiscRef CHAR(15), "
    "ProcLevel CHAR(1), CreateDate DATE, "
    "PRIMARY KEY (ID, MachineCode, StateCode))");

const QString kCreateComm = QStringLiteral(
    "CREATE TABLE \"COMM.DB\" ("
    "RecordID INTEGER, MachineCode CHAR(8), Control CHAR(8), InquiryID CHAR(30), Instance INTEGER, "
    "BlobSize INTEGER, MoreData BOOLEAN, DataRec BLOB(150,1), "
    "PRIMARY KEY (RecordID, MachineCode, Control, InquiryID, Instance))");

} // namespace

void EnsureStagingTables(const QString& folder)
{
    EnsureTables(folder, {{QString::fromLatin1(kCommHdrTable), {kCreateCommHdr}},
                          {QString::fromLatin1(kCommTable), {kCreateComm}}});
}

QString TLumDatabase::Path() const
{
    // The prefix is matched without regard to case, and the five characters of "PATH=" are cut
    // off. With no such entry the path is empty.
    for (const QString& p : Params)
        if (p.startsWith(QLatin1String("PATH="), Qt::CaseInsensitive)) return p.mid(5);
    return {};
}

// ---------------------------------------------------------------------------

TdmLumTbls::TdmLumTbls()
    : TdmLumTbls(LumApp ? LumApp->DataDir : QString(), LumApp ? LumApp->TblsDir : QString(),
                 LumApp ? LumApp->MachineCode : QString())
{
}

TdmLumTbls::TdmLumTbls(const QString& dataDir, const QString& tblsDir, const QString& machineCode)
    : m_machineCode(machineCode)
{
    dbLumData.DatabaseName = QStringLiteral("LumData");
    dbLumTbls.DatabaseName = QStringLiteral("LumTbls");
    SetParadoxParams(&dbLumData.Params, dataDir);
    SetParadoxParams(&dbLumTbls.Params, tblsDir);

    // The views take their folder from the data database's parameters, so SetParadoxParams must
    // have filled them before this line.
    for (Table* view : {&CommHdrTbl, &CommHdrInqTbl, &CommTbl}) view->setFolder(dbLumData.Path());
    CommHdrTbl.setTableName(QString::fromLatin1(kCommHdrTable));
    CommHdrInqTbl.setTableName(QString::fromLatin1(kCommHdrTable));
    CommTbl.setTableName(QString::fromLatin1(kCommTable));
}

TdmLumTbls::~TdmLumTbls() = default;

void TdmLumTbls::restrict(Table& view)
{
    // The machine code is a bound value, never part of a filter text.
    view.setFilters({{QStringLiteral("MachineCode"), m_machineCode}});
    // The filter is set before the open, so the view never opens unfiltered. A view that is
    // already open is not reopened, only filtered again.
    if (!view.isOpen()) view.open();
}

void TdmLumTbls::release(Table& view)
{
    view.clearFilters();
    view.close();
}

void TdmLumTbls::OpenInquiryStaging()
{
    restrict(CommTbl);
    restrict(CommHdrTbl);
    restrict(CommHdrInqTbl);
}

void TdmLumTbls::CloseInquiryStaging()
{
    // Views left in edit or insert state by an interrupted exchange drop
    // their unposted changes.
    for (Table* view : {&CommTbl, &CommHdrTbl, &CommHdrInqTbl}) {
        if (view->isOpen() && view->state() != tabledb::TableState::Browse) view->cancel();
        release(*view);
    }
}

void TdmLumTbls::ClearInquiryStaging()
{
    restrict(CommTbl);
    try {
        // The view is filtered first, so the loop deletes only this workstation's rows. Deleting
        // until the filtered view is empty reaches every such row. If any step throws, the
        // transaction is not committed and the view is released before the error goes on.
        tabledb::Transaction tx(CommTbl.folder(), CommTbl.tableName());
        CommTbl.first();
        while (!CommTbl.isEmpty()) CommTbl.deleteRecord();
        tx.commit();
    } catch (...) {
        release(CommTbl);
        throw;
    }
    release(CommTbl);
}

void TdmLumTbls::AppendReply(int companyId, const QString& control, const QString& inquiryId,
                             const HostBuffer& buffer, std::uint16_t length)
{
    // A length beyond the buffer is cut to HostBufferSize. Zero bytes become blanks before the row
    // is stored, and Instance is always 0.
    const int n = std::min<int>(length, HostBufferSize);
    QByteArray record(buffer.data(), n);
    record.replace('\0', ' ');
    CommTbl.append();
    try {
        CommTbl.fieldByName(QStringLiteral("RecordID")).setAsInteger(companyId);
        CommTbl.fieldByName(QStringLiteral("MachineCode")).setAsString(m_machineCode);
        CommTbl.fieldByName(QStringLiteral("Control")).setAsString(control);
        CommTbl.fieldByName(QStringLiteral("InquiryID")).setAsString(inquiryId);
        CommTbl.fieldByName(QStringLiteral("Instance")).setAsInteger(0);
        CommTbl.fieldByName(QStringLiteral("BlobSize")).setAsInteger(n);
        CommTbl.fieldByName(QStringLiteral("DataRec")).setAsBytes(record);
        CommTbl.post();
    } catch (...) {
        // A failed field write or post cancels the pending append, so CommTbl is not left in
        // insert state for the next row.
        if (CommTbl.state() != tabledb::TableState::Browse) CommTbl.cancel();
        throw;
    }
}

std::uint16_t TdmLumTbls::ReadReply(HostBuffer& buffer)
{
    buffer.fill('\0');
    const QByteArray record = CommTbl.fieldByName(QStringLiteral("DataRec")).asBytes();
    const qint64 size = CommTbl.fieldByName(QStringLiteral("BlobSize")).asInteger();
    // BlobSize is held between zero and what both DataRec and the buffer hold. BlobSize 300 with a
    // 200-byte DataRec and a larger buffer copies 200 bytes; a negative BlobSize copies none.
    const int n = int(std::clamp<qint64>(size, 0, std::min<qint64>(record.size(), HostBufferSize)));
    std::memcpy(buffer.data(), record.constData(), size_t(n));
    return std::uint16_t(n);
}
