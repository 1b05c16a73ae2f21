#pragma once
// Printing one inquiry's reply: the vehicle report or the driver licence
// report, previewed, sent to a printer or saved as a PDF file.
//
// Both functions print the one row of data.LumInquiryFindTbl (its current
// row; the caller filters the view down to the inquiry to print). The list
// view data.LumInquiryTbl should stand on the same row: the vehicle report's
// previous title states take the later lien amounts from it. When the list
// view is closed or stands on another inquiry, they come from the find
// view's row instead. The driver licence report opens and closes
// data.LumDLNStatusTbl itself.
#include <QString>

class QPagedPaintDevice;
class QWidget;
class TdmTNLumData;

enum class TReportKind { Vehicle, DriverLicence };

// The report for an inquiry's DisplayType: "DLN" prints the driver licence
// report, every other kind the vehicle report.
TReportKind ReportKindFor(const QString& displayType);

// Prints or previews the one row of data.LumInquiryFindTbl.
//
// The printer setting printerSetting (3: the reports printer) is applied
// first: its printer, paper source and copies; an empty remembered printer
// name shows "Printer was not defined.  Selecting default pritner." and the
// system's selected printer is used.
// preview: shows the report in a modal preview window at 80 % (arrow cursor
// while it is open) and returns when the window is closed; the preview
// offers printing and saving as a PDF file. Otherwise the report goes
// straight to the printer with a progress window; without any installed
// printer an error box says so and nothing prints.
//
// Returns false when nothing was shown or printed: an empty find view (the
// caller reports that), no printer, or a table that cannot be opened (shown
// as an error box). Never throws.
bool PrintInquiryReport(TReportKind kind, TdmTNLumData& data, int printerSetting, bool preview,
                        QWidget* parent = nullptr);

// Writes the report of the one row of data.LumInquiryFindTbl to a PDF file
// (Letter, one page per report page). No printer setting is involved and no
// box is shown. Returns false when the find view is empty or the file cannot
// be written.
bool SaveInquiryReportPdf(TReportKind kind, TdmTNLumData& data, const QString& pdfPath);

// Renders the report onto a printer or PDF writer, which it sets to Letter
// portrait. Returns the number of pages printed (0: an empty find view).
// Throws the table engine's error when a table cannot be read.
int RenderInquiryReport(TReportKind kind, TdmTNLumData& data, QPagedPaintDevice& device);
