/*
 * Routes reply report printing through one printer slot, a function-local static that tests can
 * replace. When the slot is empty, the report kind chosen by dln goes to printer setting 3.
 */
#include "InquiryPrinting.h"

#include <Lum_Print.h>

namespace {

TInquiryReportPrinter& installed() {
    static TInquiryReportPrinter printer;
    return printer;
}

// The reply reports on the reports printer (printer setting 3).
bool printWithReports(bool dln, TdmTNLumData& data, bool preview, QWidget* parent) {
    return PrintInquiryReport(dln ? TReportKind::DriverLicence : TReportKind::Vehicle, data, 3, preview, parent);
}

} // namespace

bool RunInquiryReport(bool dln, TdmTNLumData& data, bool preview, QWidget* parent) {
    const TInquiryReportPrinter& printer = installed();
    // An empty std::function tests false, so installing an empty one brings the reports printer
    // back.
    return printer ? printer(dln, data, preview, parent) : printWithReports(dln, data, preview, parent);
}

TInquiryReportPrinter SetInquiryReportPrinter(TInquiryReportPrinter printer) {
    TInquiryReportPrinter previous = std::move(installed());
    installed() = std::move(printer);
    return previous;
}
