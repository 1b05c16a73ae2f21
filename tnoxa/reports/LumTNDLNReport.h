#pragma once
// The driver licence status report: the state's answer to one driver
// licence inquiry on one Letter page. It shares the page header and footer,
// the conditions band and the summary with the vehicle report.
#include "BandedReport.h"
#include "InquiryRow.h"
#include "LumTNResponseReport.h"

#include <QString>

#include <utility>
#include <vector>

namespace tabledb {
class Table;
}

class TTNDLNReport {
public:
    // statusTable: the licence status view (TNDLStatus.DB); it is open for
    // exactly the life of the report.
    TTNDLNReport(const TInquiryRow& row, tabledb::Table& statusTable, const TReportContext& context);
    ~TTNDLNReport();
    TTNDLNReport(const TTNDLNReport&) = delete;
    TTNDLNReport& operator=(const TTNDLNReport&) = delete;

    TBandedReport TNQuickReport;

    // The description of the first status row whose code equals the value
    // exactly (case-sensitive, not trimmed); otherwise "UNKNOWN STATUS - "
    // and the value.
    QString ConvertDLNStatus(const QString& code) const;

    // The owner field "name:licence" split at its first colon: the name
    // before it (empty without a colon) and the licence number after it (the
    // whole value without a colon; a single blank when nothing follows).
    static std::pair<QString, QString> SplitNameAndLicence(const QString& value);

private:
    TInquiryRow m_row;
    tabledb::Table& m_statusTable;
    std::vector<std::pair<QString, QString>> m_statuses; // code, description in table order
    QString m_dlNumber = QStringLiteral("DLNumber");
};

// The report while it exists (at most one).
extern TTNDLNReport* TNDLNReport;
