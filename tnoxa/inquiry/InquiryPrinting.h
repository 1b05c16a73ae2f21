#pragma once
// How the inquiry windows reach the reply reports: one function that prints
// (or previews) the reply of the row that the find view holds, with the
// report that fits its kind on the reports printer (printer setting 3).
#include <functional>

class QWidget;
class TdmTNLumData;

// dln: the driver licence report, else the vehicle report. Returns true when
// the report was printed (or previewed).
using TInquiryReportPrinter = std::function<bool(bool dln, TdmTNLumData& data, bool preview, QWidget* parent)>;

bool RunInquiryReport(bool dln, TdmTNLumData& data, bool preview, QWidget* parent);

// Installs another printer (tests record what is printed); an empty one
// restores the reports. Returns the previous one.
TInquiryReportPrinter SetInquiryReportPrinter(TInquiryReportPrinter printer);
