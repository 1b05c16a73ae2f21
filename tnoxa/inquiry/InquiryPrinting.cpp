#include "InquiryPrinting.h"

namespace {

TInquiryReportPrinter& installed() {
    static TInquiryReportPrinter printer;
    return printer;
}

// The reply reports of the program. Until they are part of the build no
// report is produced, and the row is not taken for printed.
bool printWithReports(bool /*dln*/, TdmTNLumData& /*data*/, bool /*preview*/, QWidget* /*parent*/) {
    return false;
}

} // namespace

bool RunInquiryReport(bool dln, TdmTNLumData& data, bool preview, QWidget* parent) {
    const TInquiryReportPrinter& printer = installed();
    return printer ? printer(dln, data, preview, parent) : printWithReports(dln, data, preview, parent);
}

TInquiryReportPrinter SetInquiryReportPrinter(TInquiryReportPrinter printer) {
    TInquiryReportPrinter previous = std::move(installed());
    installed() = std::move(printer);
    return previous;
}
