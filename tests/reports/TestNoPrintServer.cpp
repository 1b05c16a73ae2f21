// Without a print server the program still works: no printers to choose,
// preview and PDF as usual, and printing says that no printer is installed.
#include "ReportFixture.h"

#include <CAppl.h>
#include <MessageBox.h>
#include <cOxaPrinters.h>
#include <qrPrtOpts.h>

#include <QApplication>
#include <QPrintPreviewDialog>
#include <QTimer>

namespace {
// Before anything asks the print system: a server that does not exist.
const bool g_noServer = qputenv("CUPS_SERVER", "/nonexistent/lum/cups.sock");
} // namespace

TEST_F(ReportTest, WithoutPrintServer)
{
    ASSERT_TRUE(g_noServer);
    EXPECT_TRUE(InstalledPrinterNames().isEmpty());
    lum::ScriptedMessages boxes;
    {
        TfrmPrinterSetup w;
        EXPECT_EQ(w.cbReportsPrinter->count(), 0);
        EXPECT_EQ(w.cbReportsPrinter->PrinterName(), "");
    }
    addInquiry({{"S3ReportTitle", "T"}, {"S4LicenseNumber", "PKN9324"}});
    selectInquiry();

    EXPECT_FALSE(PrintInquiryReport(TReportKind::Vehicle, dm(), 3, false, nullptr));
    ASSERT_FALSE(boxes.boxes().empty());
    EXPECT_EQ(boxes.boxes().back().text, "No printer is installed.");

    QTimer::singleShot(0, [] {
        if (auto* d = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget())) d->close();
    });
    EXPECT_TRUE(PrintInquiryReport(TReportKind::Vehicle, dm(), 3, true, nullptr));
    EXPECT_TRUE(pdf(TReportKind::Vehicle).contains("PKN9324"));
}
