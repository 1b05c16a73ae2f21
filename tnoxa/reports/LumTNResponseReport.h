#pragma once
// The vehicle inquiry reply report: the state's answer to one inquiry by VIN
// or by plate on one Letter page. Also the bands that the driver licence
// report shares with it (page header and footer, conditions and messages,
// summary with the notice).
#include "BandedReport.h"
#include "InquiryRow.h"

#include <QString>

// What a report needs besides its row.
struct TReportContext {
    // The program's release text, printed in the page footer.
    QString ReleaseText;
    // The notice file, opened by this name relative to the current folder.
    QString NoticeFile = QStringLiteral("TNNotice.rtf");
};

// Bands shared by both reply reports.
namespace InquiryReportBands {
// Page header: the report title centred on one line, "Page: " and the page
// number at the right.
TReportBand PageHeader(TBandedReport& report, const TInquiryRow& row);
// Page footer: the maker's line and the release label at textTop.
TReportBand PageFooter(double textTop);
// Conditions and messages (the footer of group 1); prints only when the
// first condition or the first message holds text.
TReportBand Conditions(const TInquiryRow& row, double height);
// Summary: the state's error message and the notice. Prints when the notice
// loads; without it only when there is an error message.
TReportBand Summary(TBandedReport& report, const TInquiryRow& row, const QString& noticeFile);
// Sets the footer's release label when printing starts, so that every page
// carries it.
void SetReleaseAtStart(TBandedReport& report, const QString& releaseText);

// A bold label that ends at rightEdge, and a value that starts at left.
TReportElement Label(const QString& text, double rightEdge, double top);
TReportElement Value(const QString& name, const QString& text, double left, double top);
TReportElement Heading(const QString& text, double top);
} // namespace InquiryReportBands

class TTNResponseReport {
public:
    // row: the one row of the find view; listRow: the list view's row, from
    // which the previous title states take the later lien amounts.
    TTNResponseReport(const TInquiryRow& row, const TInquiryRow& listRow, const TReportContext& context);
    ~TTNResponseReport();
    TTNResponseReport(const TTNResponseReport&) = delete;
    TTNResponseReport& operator=(const TTNResponseReport&) = delete;

    TBandedReport TNQuickReport;

    // The printed texts of the vehicle band.
    static QString OdometerText(const QString& odometer, const QString& dealerNumber);
    // By the first character of the motor power code. A code that is empty
    // or all blanks prints blank: the state sent no fuel, and "OTHER" would
    // say it had.
    static QString FuelText(const QString& motorPower);
    // The whole colour code, exact and case-sensitive; anything else as
    // received. No code prints "IVORY": the state's codes do not name one,
    // and a guessed code could misread another colour; a code for it prints
    // as the state sends it.
    static QString ColorText(const QString& color);
    // The first amount as printed, then "," and each later non-blank value as stored.
    static QString PrevTitleStatesText(const QString& first, const TInquiryRow& listRow);

private:
    TInquiryRow m_row;
    TInquiryRow m_listRow;
};

// The report while it exists (at most one).
extern TTNResponseReport* TNResponseReport;
