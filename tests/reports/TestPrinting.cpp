// Printer settings, the Printer Setup window and printing through a real
// print server (cups-pdf printers "PDF", the selected one, and "PDF2").
#include "PrintServer.h"
#include "ReportFixture.h"

#include <CAppl.h>
#include <FileDialog.h>
#include <MessageBox.h>
#include <TN_GLob.h>
#include <UrlOpener.h>
#include <cOxaPrinters.h>
#include <qrPrtOpts.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <Clock.h>
#include <Desk.h>

namespace {

// The first page of a PDF file as a grey picture at 40 dpi.
QImage PdfPageImage(const QString& pdf)
{
    // With -singlefile, pdftoppm writes exactly base + ".png", which is the name read back below.
    const QString base = pdf + QStringLiteral("-page");
    QProcess p;
    p.start("pdftoppm", {"-gray", "-r", "40", "-f", "1", "-l", "1", "-singlefile", "-png", pdf, base});
    // If pdftoppm fails or times out after 30 s, no PNG exists and the returned image is null,
    // which callers check.
    p.waitForFinished(30000);
    // Grayscale8 stores one byte per pixel, which is what DifferingPixels reads.
    return QImage(base + QStringLiteral(".png")).convertToFormat(QImage::Format_Grayscale8);
}

// The share of pixels that differ clearly between two pictures of one size.
double DifferingPixels(const QImage& a, QImage b)
{
    // b is taken by value so it can be converted to a's format without touching the caller's
    // image.
    if (b.format() != a.format()) b = b.convertToFormat(a.format());
    // Sizes that differ or a null image count as totally different (share 1), so a comparison
    // fails instead of reading rows of unequal length.
    if (a.size() != b.size() || a.isNull()) return 1;
    if (b.isNull()) return 1;
    qint64 differ = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* ra = a.constScanLine(y);
        const uchar* rb = b.constScanLine(y);
        // Only a grey difference of more than 96 out of 255 counts, so slight shading differences
        // between two renderings are ignored.
        for (int x = 0; x < a.width(); ++x) differ += std::abs(int(ra[x]) - int(rb[x])) > 96;
    }
    // Example: 1,000 differing pixels on a 100 × 100 page gives 1000 / 10000 = 0.1.
    return double(differ) / (double(a.width()) * a.height());
}

// The comma expression turns the registration into a bool, so the print server environment is
// added once, during static initialisation, before any test runs; gtest takes ownership of the
// environment object.
const bool g_server = (::testing::AddGlobalTestEnvironment(new TPrintServer), true);

// Adds an application object and its own common data folder to the report fixture, so printer
// settings are read from and written to files inside the test's folder.
class PrintingTest : public ReportTest {
protected:
    void SetUp() override
    {
        ReportTest::SetUp();
        // The previous value is kept and put back in TearDown, and the variable is changed before
        // the application object is created.
        m_previousCommon = qgetenv("LUM_COMMON_APPDATA");
        qputenv("LUM_COMMON_APPDATA", QFile::encodeName(path(QStringLiteral("common"))));
        LumApp = new TLumApplication(QCoreApplication::applicationDirPath() + QStringLiteral("/tnoxa"));
    }
    void TearDown() override
    {
        // Undone in reverse order of SetUp: printer settings are released before the application
        // object is deleted.
        ReleasePrinterSetting();
        delete LumApp;
        LumApp = nullptr;
        qputenv("LUM_COMMON_APPDATA", m_previousCommon);
        ReportTest::TearDown();
    }
    // Every test reads and writes the same TNPrinter.INI under the application's DataRoot.
    QString settingsFile() const { return LumApp->DataRoot + QStringLiteral("TNPrinter.INI"); }
    QByteArray settingsText() const
    {
        QFile f(settingsFile());
        // A missing file reads as empty text rather than failing.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeSettings(const QByteArray& text)
    {
        QFile f(settingsFile());
        // ASSERT inside a void helper ends only the helper, not the calling test.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    // Enters a box, picks a printer and leaves it again, as a person would.
    static void choose(TfrmPrinterSetup& w, QComboBox* box, const QString& printer)
    {
        // Focus goes into the box first and events are processed, so the window sees the change in
        // the same order it would see a person's.
        box->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        box->setCurrentIndex(box->findText(printer));
        // Moving focus on to OK is the step that leaves the box, after which the window reports
        // the change.
        w.cmdOK->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
    }

    static void showActive(QWidget& w)
    {
        w.show();
        QApplication::setActiveWindow(&w);
        // Key presses and focus changes reach the window only once it is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    }

private:
    QByteArray m_previousCommon;
};

} // namespace

TEST_F(PrintingTest, SettingsFileDefaultsAndWrites)
{
    // The result is the folder followed by "TNPrinter.INI"; the second argument does not appear in
    // the name.
    EXPECT_EQ(PrinterSettingsFileName("/d/", "tnoxa"), "/d/TNPrinter.INI");
    TOxaPrinterSetting* s = GetPrinterSetting(3);
    EXPECT_EQ(s->FileName(), settingsFile());
    EXPECT_EQ(s->Section(), "PrinterSetting3");
    // No file yet: the selected printer, paper source 0, one copy.
    EXPECT_EQ(s->PrinterName(), SelectedPrinterName());
    EXPECT_EQ(s->PaperIndex(), 0);
    EXPECT_EQ(s->Copies(), 1);
    EXPECT_FALSE(QFile::exists(settingsFile()));

    GetPrinterSetting(3)->WritePrinterName("PDF2");
    GetPrinterSetting(1)->WritePrinterName("");
    EXPECT_EQ(GetPrinterSetting(3)->PrinterName(), "PDF2");
    // Setting 2 was never written, so it still reports the selected printer.
    EXPECT_EQ(GetPrinterSetting(2)->PrinterName(), SelectedPrinterName());
    // Only the printer name is written.
    EXPECT_EQ(QString::fromUtf8(settingsText()).split('\n', Qt::SkipEmptyParts),
              QStringList({"[PrinterSetting3]", "PrinterName=PDF2", "[PrinterSetting1]", "PrinterName="}));

    // Keys someone put into the file are read, in any letter case.
    writeSettings("[printersetting3]\nprintername=PDF2\nPaperIndex=2\nCOPIES=3\n");
    EXPECT_EQ(GetPrinterSetting(3)->PrinterName(), "PDF2");
    EXPECT_EQ(GetPrinterSetting(3)->PaperIndex(), 2);
    EXPECT_EQ(GetPrinterSetting(3)->Copies(), 3);
}

TEST_F(PrintingTest, PrinterIndexAndApply)
{
    REQUIRE_PRINT_SERVER();
    const QStringList printers = InstalledPrinterNames();
    ASSERT_TRUE(printers.contains("PDF") && printers.contains("PDF2")) << printers.join(',').toStdString();
    EXPECT_EQ(SelectedPrinterName(), "PDF");
    lum::ScriptedMessages boxes;

    // The lower-case "pdf2" still finds PDF2, and the index is its position in
    // InstalledPrinterNames.
    writeSettings("[PrinterSetting3]\nPrinterName=pdf2\nCopies=2\n");
    EXPECT_EQ(GetPrinterSetting(3)->PrinterIndex(), printers.indexOf("PDF2"));
    QPrinter printer;
    GetPrinterSetting(3)->ApplyTo(printer);
    EXPECT_EQ(printer.printerName(), "PDF2");
    EXPECT_EQ(printer.copyCount(), 2);

    // A printer that was removed: the selected one, without a word.
    writeSettings("[PrinterSetting3]\nPrinterName=GONE\n");
    // An unknown name gives index -1, and ApplyTo replaces the PDF2 already on the printer with
    // the selected printer.
    EXPECT_EQ(GetPrinterSetting(3)->PrinterIndex(), -1);
    QPrinter gone;
    gone.setPrinterName("PDF2");
    GetPrinterSetting(3)->ApplyTo(gone);
    EXPECT_EQ(gone.printerName(), "PDF");
    EXPECT_TRUE(boxes.boxes().empty());

    // An empty remembered name says so at every use and takes the selected printer.
    writeSettings("[PrinterSetting3]\nPrinterName=\n");
    // Asked twice, so the expected list holds the message twice.
    EXPECT_EQ(GetPrinterSetting(3)->PrinterIndex(), printers.indexOf("PDF"));
    EXPECT_EQ(GetPrinterSetting(3)->PrinterIndex(), printers.indexOf("PDF"));
    EXPECT_EQ(boxes.texts(), QStringList(2, "Printer was not defined.  Selecting default pritner."));
}

TEST_F(PrintingTest, SetupWindowLayout)
{
    REQUIRE_PRINT_SERVER();
    // Setting 2 belongs to the fee noting box (see the expectations below), so only that box shows
    // PDF2.
    GetPrinterSetting(2)->WritePrinterName("pdf2");
    TfrmPrinterSetup w;
    EXPECT_EQ(frmPrinterSetup, &w);
    EXPECT_EQ(w.windowTitle(), "Printer Setup");
    EXPECT_EQ(w.size(), QSize(416, 212));
    // The three groups from the top: reports, pull tickets, fee noting.
    const QList<QGroupBox*> groups = w.findChildren<QGroupBox*>();
    ASSERT_EQ(groups.size(), 3);
    QList<QGroupBox*> byTop = groups;
    // findChildren does not return widgets in screen order, so the groups are sorted by their top
    // edge.
    std::sort(byTop.begin(), byTop.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
    EXPECT_EQ(byTop[0]->title(), " Reports Printer ");
    EXPECT_EQ(byTop[1]->title(), " Pull Ticket/Registration Certificate Printer ");
    EXPECT_EQ(byTop[2]->title(), " Fee Noting Printer ");
    EXPECT_EQ(w.cbReportsPrinter->parent(), byTop[0]);
    EXPECT_EQ(w.cbFeeNotingPrinter->parent(), byTop[2]);
    for (QGroupBox* g : groups) EXPECT_EQ(g->findChild<QLabel*>()->text(), "Printer:");
    for (QComboBox* c : {w.cbReportsPrinter, w.cbPullTicketPrinter, w.cbFeeNotingPrinter}) {
        EXPECT_EQ(c->width(), 229);
        QStringList items;
        for (int i = 0; i < c->count(); ++i) items << c->itemText(i);
        EXPECT_EQ(items, InstalledPrinterNames());
    }
    // First run: the selected printer, except where a setting names another.
    EXPECT_EQ(w.cbReportsPrinter->PrinterName(), "PDF");
    EXPECT_EQ(w.cbPullTicketPrinter->PrinterName(), "PDF");
    EXPECT_EQ(w.cbFeeNotingPrinter->PrinterName(), "PDF2");
    struct Button {
        QPushButton* b;
        const char* caption;
        const char* hint;
    };
    for (const Button& b : {Button{w.cmdOK, "&OK", "Accept printer setup"},
                            Button{w.cmdCancel, "&Cancel", "Cancel printer setup"},
                            Button{w.cmdControlPanel, "Control &Panel", "Help topics"},
                            Button{w.cmdHelp, "&Help", "Help topics"}}) {
        EXPECT_EQ(b.b->text(), b.caption);
        EXPECT_EQ(b.b->toolTip(), b.hint);
    }
    // Tab order: the three boxes, then the buttons.
    QStringList order;
    QWidget* from = w.cbReportsPrinter;
    // Walks the focus chain from the first box, skipping widgets that cannot take tab focus, until
    // seven tab stops are collected.
    for (int i = 0; i < 7; ++i, from = from->nextInFocusChain()) {
        while (!(from->focusPolicy() & Qt::TabFocus)) from = from->nextInFocusChain();
        order << from->objectName();
    }
    EXPECT_EQ(order, QStringList({"cbReportsPrinter", "cbPullTicketPrinter", "cbFeeNotingPrinter", "cmdOK",
                                  "cmdCancel", "cmdControlPanel", "cmdHelp"}));
}

TEST_F(PrintingTest, SetupWindowSavesOnOkAndAsksBeforeDiscarding)
{
    REQUIRE_PRINT_SERVER();
    lum::ScriptedMessages boxes;
    {
        TfrmPrinterSetup w;
        showActive(w);
        // Choosing the printer the box already shows changes nothing.
        choose(w, w.cbReportsPrinter, "PDF");
        EXPECT_FALSE(w.Modified());
        choose(w, w.cbReportsPrinter, "PDF2");
        EXPECT_TRUE(w.Modified());

        // Cancelling the warning keeps the window open with its change.
        boxes.answer(lum::mrCancel);
        w.cmdCancel->click();
        ASSERT_EQ(boxes.boxes().size(), 1u);
        EXPECT_EQ(boxes.boxes()[0].text, "Exiting will discard unsaved changes.");
        EXPECT_EQ(boxes.boxes()[0].type, lum::MsgType::Warning);
        EXPECT_EQ(boxes.boxes()[0].buttons, lum::btnOK | lum::btnCancel);
        EXPECT_TRUE(w.isVisible());

        // Confirming the warning closes the window, and nothing is saved.
        boxes.answer(lum::mrOk);
        w.cmdCancel->click();
        EXPECT_FALSE(w.isVisible());
        EXPECT_FALSE(QFile::exists(settingsFile()));
    }
    {
        // A change still in the box when Esc closes the window is not lost silently.
        boxes.clear();
        TfrmPrinterSetup w;
        showActive(w);
        w.cbFeeNotingPrinter->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        // The change is made while focus is still in the box, so Escape has to catch a change that
        // was never committed by leaving it.
        w.cbFeeNotingPrinter->setCurrentIndex(w.cbFeeNotingPrinter->findText("PDF2"));
        boxes.answer(lum::mrCancel);
        QTest::keyClick(w.cbFeeNotingPrinter, Qt::Key_Escape);
        EXPECT_EQ(boxes.texts(), QStringList({"Exiting will discard unsaved changes."}));
        EXPECT_TRUE(w.isVisible());

        // OK writes every box into its setting and closes without a question.
        choose(w, w.cbPullTicketPrinter, "PDF2");
        boxes.clear();
        w.cmdOK->click();
        EXPECT_TRUE(boxes.boxes().empty());
        EXPECT_FALSE(w.isVisible());
    }
    // Reports is setting 3, pull ticket setting 1 and fee noting setting 2.
    EXPECT_EQ(GetPrinterSetting(3)->PrinterName(), "PDF");
    EXPECT_EQ(GetPrinterSetting(1)->PrinterName(), "PDF2");
    EXPECT_EQ(GetPrinterSetting(2)->PrinterName(), "PDF2");
}

TEST_F(PrintingTest, SetupWindowControlPanelAndHelp)
{
    lum::ScriptedMessages boxes;
    TfrmPrinterSetup w;
    int starts = 0;
    bool startWorks = true;
    const auto previous = TfrmPrinterSetup::SetControlPanelLauncher([&] {
        ++starts;
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        return startWorks;
    });
    w.cmdControlPanel->click();
    EXPECT_TRUE(boxes.boxes().empty());
    startWorks = false;
    w.cmdControlPanel->click();
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(boxes.texts(), QStringList({"Could not start Windows Control Panel printer screen."}));
    EXPECT_EQ(boxes.boxes()[0].type, lum::MsgType::Error);
    // The wait cursor is removed even when the start fails.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    TfrmPrinterSetup::SetControlPanelLauncher(previous);

    // Help opens the program's help page.
    lum::RecordedUrls urls;
    w.cmdHelp->click();
    ASSERT_EQ(urls.urls().size(), 1);
    EXPECT_EQ(urls.urls()[0], QUrl::fromUserInput(TGlobal().HelpURL()));
}

TEST_F(PrintingTest, ReportPrintsOnTheReportsPrinter)
{
    REQUIRE_PRINT_SERVER();
    addInquiry({{"S3ReportTitle", "Tennessee Tag Inquiry for ACME"}, {"S4LicenseNumber", "PKN9324"}});
    selectInquiry();
    // The reports printer is set to PDF2, not the selected PDF, so the lpstat check below shows
    // which setting was used.
    GetPrinterSetting(3)->WritePrinterName("PDF2");
    lum::ScriptedMessages boxes;
    ASSERT_TRUE(PrintInquiryReport(TReportKind::Vehicle, dm(), 3, false, nullptr));
    EXPECT_TRUE(boxes.boxes().empty());

    // Waits for cups-pdf to write its file; an empty path means no output arrived.
    const QString printed = TPrintServer::instance()->waitForOutput();
    ASSERT_FALSE(printed.isEmpty());
    // The print server's PDF carries its text as drawings; the page must look
    // like the report saved directly.
    const QString saved = path("saved.pdf");
    ASSERT_TRUE(SaveInquiryReportPdf(TReportKind::Vehicle, dm(), saved));
    const QImage printedPage = PdfPageImage(printed);
    const QImage savedPage = PdfPageImage(saved);
    ASSERT_FALSE(printedPage.isNull());
    EXPECT_EQ(printedPage.size(), savedPage.size()); // Letter
    EXPECT_LT(DifferingPixels(printedPage, savedPage), 0.01);
    QImage blank(printedPage.size(), printedPage.format());
    blank.fill(Qt::white);
    // Two blank pages would also match each other, so the printed page must also differ clearly
    // from a white one.
    EXPECT_GT(DifferingPixels(printedPage, blank), 0.02);
    // The job went to the reports printer.
    QProcess lpstat;
    // Lists the completed jobs of PDF2; their ids start with "PDF2-".
    lpstat.start("lpstat", {"-W", "completed", "-o", "PDF2"});
    lpstat.waitForFinished();
    EXPECT_TRUE(lpstat.readAllStandardOutput().contains("PDF2-"));
}

// The preview fills most of the screen at 80 %; Ctrl+S saves the report as
// PDF under the control number and the date, in the folder last used, and
// adds ".pdf" to a name typed without it; Escape closes the preview.
TEST_F(PrintingTest, PreviewAtEightyPercentOffersPdf)
{
    addInquiry({{"S3ReportTitle", "Tennessee Tag Inquiry for ACME"}, {"S4LicenseNumber", "PKN9324"}});
    selectInquiry();
    lum::ScriptedMessages boxes;
    // The fixed clock makes the proposed file name carry 2026-01-02.
    lum::FixedClock clock(QDateTime(QDate(2026, 1, 2), QTime(9, 30)));
    const QString folder = path("reports");
    QDir().mkpath(folder);
    QStringList proposed;
    // Records each proposed path; the first answer has no suffix and the second has an upper-case
    // one.
    const auto previousChooser = lum::setFileDialogResponder([&](const lum::FileDialogRequest& r) {
        EXPECT_EQ(r.kind, lum::FileDialogKind::Save);
        proposed << r.directory;
        return folder + (proposed.size() == 1 ? "/first" : "/second.PDF"); // typed without and with the suffix
    });
    // The preview must show an arrow while it is open and hand this wait cursor back when it
    // closes.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor); // the print routine's hourglass
    int seen = 0;
    // Runs inside the preview's modal event loop: the zero-length timer is queued before
    // PrintInquiryReport opens the dialog and fires once it is showing.
    const auto inPreview = [&] {
        auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        ++seen;
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::ArrowCursor);
        const QRect screen = dialog->screen()->availableGeometry();
        EXPECT_GE(dialog->width(), screen.width() * 8 / 10);
        EXPECT_GE(dialog->height(), screen.height() * 8 / 10);
        EXPECT_TRUE(screen.contains(dialog->frameGeometry()) || screen.contains(dialog->geometry()));
        auto* view = dialog->findChild<QPrintPreviewWidget*>();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->zoomMode(), QPrintPreviewWidget::CustomZoom);
        EXPECT_NEAR(view->zoomFactor(), 0.8, 1e-6);
        EXPECT_EQ(view->pageCount(), 1);
        // Ctrl+S saves through the recorded file dialog, then Escape closes the preview so
        // PrintInquiryReport can return.
        desk::key(Qt::Key_S, Qt::ControlModifier);
        desk::key(Qt::Key_Escape);
        EXPECT_FALSE(dialog->isVisible());
    };
    QTimer::singleShot(0, inPreview);
    EXPECT_TRUE(PrintInquiryReport(TReportKind::Vehicle, dm(), 3, true, nullptr));
    // A second preview shows that the second proposal uses the folder chosen the first time.
    QTimer::singleShot(0, inPreview);
    EXPECT_TRUE(PrintInquiryReport(TReportKind::Vehicle, dm(), 3, true, nullptr));
    lum::setFileDialogResponder(previousChooser);
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor); // given back afterwards
    QGuiApplication::restoreOverrideCursor();
    EXPECT_TRUE(boxes.boxes().empty()) << boxes.texts().join('|').toStdString();

    ASSERT_EQ(proposed.size(), 2);
    // The first proposal is the inquiry's control number C100 and the fixed date.
    EXPECT_EQ(QFileInfo(proposed[0]).fileName(), "C100_2026-01-02.pdf");
    EXPECT_TRUE(QFileInfo(QFileInfo(proposed[0]).absolutePath()).isDir());
    EXPECT_EQ(proposed[1], QDir(folder).filePath("C100_2026-01-02.pdf")); // the folder last used
    EXPECT_TRUE(TPdfPage(PdfWords(folder + "/first.pdf")).contains("PKN9324"));
    // ".pdf" is appended to "first", while "second.PDF" already ends in it ignoring case and is
    // kept as typed.
    EXPECT_FALSE(QFile::exists(folder + "/first"));
    EXPECT_TRUE(QFile::exists(folder + "/second.PDF"));
}
