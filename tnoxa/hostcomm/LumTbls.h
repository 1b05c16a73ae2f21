#pragma once
// The communication staging tables and their data module.
//
// COMMHDR.DB holds the header items of the exchange under way (request and
// reply), one row per company, workstation and state code; COMM.DB keeps
// each raw reply record until reply processing has spread it over its
// inquiry row. Both are keyed by workstation, and this workstation reads,
// changes and deletes only rows that carry its own machine code.
#include "_Cparse.h"

#include <EnsureTables.h>

#include <TableDb.h>

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// File names of the staging tables in the data folder.
inline constexpr const char* kCommHdrTable = "COMMHDR.DB";
inline constexpr const char* kCommTable = "COMM.DB";

// Makes sure COMMHDR.DB and then COMM.DB exist in the folder, creating the
// missing ones in their current layout. An existing table is never altered.
// A table that exists but cannot be opened (damaged, locked) raises the
// table engine's error before anything is created.
void EnsureStagingTables(const QString& folder);

// A named database of the session: a folder of tables with its connection
// parameters ("PATH=...", "DEFAULT DRIVER=PARADOX", "ENABLE BCD=FALSE").
struct TLumDatabase {
    QString DatabaseName;
    QStringList Params;
    bool KeepConnection = false;
    bool LoginPrompt = false;
    // The folder of the "PATH=" parameter.
    QString Path() const;
};

// The staging data module: two named databases and three views. The inquiry
// list window creates one (dmLumTNTbls) and frees it with itself.
class TdmLumTbls {
public:
    // Folders and machine code from the folder layout object.
    TdmLumTbls();
    TdmLumTbls(const QString& dataDir, const QString& tblsDir, const QString& machineCode);
    ~TdmLumTbls();
    TdmLumTbls(const TdmLumTbls&) = delete;
    TdmLumTbls& operator=(const TdmLumTbls&) = delete;

    TLumDatabase dbLumData; // "LumData": the data folder
    TLumDatabase dbLumTbls; // "LumTbls": the tables folder

    tabledb::Table CommHdrTbl;    // COMMHDR.DB, all columns
    tabledb::Table CommHdrInqTbl; // COMMHDR.DB: the header row of the inquiry exchange
    tabledb::Table CommTbl;       // COMM.DB

    const QString& MachineCode() const { return m_machineCode; }

    // Opens the three views, each restricted to this workstation's rows.
    void OpenInquiryStaging();
    // Lifts the restriction from the three views and closes them.
    void CloseInquiryStaging();
    // Deletes every COMM.DB row of this workstation, in one transaction.
    void ClearInquiryStaging();

    // Appends the staging row of one reply to CommTbl (open and restricted):
    // the first `length` bytes of the buffer, '%' included, every zero byte
    // written as a blank, whatever their number; BlobSize gives the length.
    void AppendReply(int companyId, const QString& control, const QString& inquiryId, const HostBuffer& buffer,
                     std::uint16_t length);
    // Reads the reply of CommTbl's current row into the buffer: zeroes it,
    // then copies BlobSize bytes of DataRec (no more than DataRec holds or the
    // buffer takes). Returns the number of bytes copied.
    std::uint16_t ReadReply(HostBuffer& buffer);

private:
    void restrict(tabledb::Table& view);
    static void release(tabledb::Table& view);

    QString m_machineCode;
};
