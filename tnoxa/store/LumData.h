#pragma once
// The inquiry store: the inquiry table LumInquiry.DB, the per-company host
// codes LumCodes.DB, the shipped lookups TNTagClass.DB and TNDLStatus.DB and
// a view of the company table, all reached through one data module.
#include <TableDb.h>

#include <QString>
#include <QStringList>

#include <vector>

inline constexpr const char* kInquiryTable = "LumInquiry.DB";
inline constexpr const char* kCodesTable = "LumCodes.DB";
inline constexpr const char* kCompanyTable = "Company.DB";
inline constexpr const char* kTagClassTable = "TNTagClass.DB";
inline constexpr const char* kDLStatusTable = "TNDLStatus.DB";

// The statements that create the two tables of the store (the inquiry table
// with its secondary indexes).
QStringList InquiryTableSql();
QStringList CodesTableSql();

// A visible column of the inquiry list.
struct TGridColumn {
    QString FieldName;
    QString Caption;
    int Width; // in characters
};

// The inquiry data module. The inquiry list window creates one when it opens
// and frees it when it closes; the other inquiry windows and the reports
// reach the views through that instance.
class TdmTNLumData {
public:
    // Folders from the folder layout object.
    TdmTNLumData();
    TdmTNLumData(const QString& dataDir, const QString& tblsDir);
    ~TdmTNLumData();
    TdmTNLumData(const TdmTNLumData&) = delete;
    TdmTNLumData& operator=(const TdmTNLumData&) = delete;

    tabledb::Table LumInquiryTbl;      // the list's cursor; StateCode = 'TN'; calculated InqIDData
    tabledb::Table LumInquiryFindTbl;  // duplicate check and the printed row; primary key order
    tabledb::Table LumInquiryInputTbl; // the entry window's row
    tabledb::Table LumCompanyTbl;      // Company.DB, the fields of CompanyFields() only
    tabledb::Table LumCodesTbl;        // LumCodes.DB; StateCode = 'TN'
    tabledb::Table LumTagClassTbl;     // TNTagClass.DB (tables folder)
    tabledb::Table LumDLNStatusTbl;    // TNDLStatus.DB (tables folder)

    const QString& DataDir() const { return m_dataDir; }
    const QString& TblsDir() const { return m_tblsDir; }

    // Makes sure the data folder exists and that LumInquiry.DB and
    // LumCodes.DB exist in it; only a missing table is created. An existing
    // inquiry table gets the index that the list window reads through when
    // it lacks it (tables of earlier versions); its rows and columns are
    // never altered. Returns true when LumInquiry.DB was created.
    bool EnsureInquiryTables();

    // Deletes the rows that LumInquiryTbl shows whose save day lies the
    // purge period (InquiryPurgeDays; 0 or less counts as 7) or more
    // calendar days before today. The list window sets its filter first.
    void RemoveOldInquiries();
    void RemoveOldInquiries(int purgeDays);

    // The calculated "Inquiry" column: InqID without its kind prefix and colon.
    static QString InqIDData(const QString& inqId);
    // InqIDData of LumInquiryTbl's current row.
    QString InqIDData();

    // Visible columns of the list, in order; every other field is hidden.
    static const std::vector<TGridColumn>& LumInquiryColumns();
    // Fields of the company view.
    static const QStringList& CompanyFields();

private:
    QString m_dataDir;
    QString m_tblsDir;
};
