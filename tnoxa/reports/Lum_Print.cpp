#include "Lum_Print.h"

#include "LumTNDLNReport.h"
#include "LumTNResponseReport.h"
#include "cOxaPrinters.h"

#include <CMsgDlg.h>
#include <CStrres.h>
#include <FileDialog.h>
#include <LumData.h>
#include <TN_GLob.h>

#include <Clock.h>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProgressDialog>
#include <QSaveFile>
#include <QScreen>
#include <QStandardPaths>
#include <QToolBar>

#include <memory>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// A report takes a few large blocks for a moment (the PDF engine's page and
// font streams, the compressor's state, the laid-out texts). The C library
// would hand each back to the system when it is freed and fault it in anew
// for the next report, which costs a run of reports about as much in the
// kernel as the fonts cost in the writing; the process keeps them instead.
void keepReportMemory()
{
#if defined(__GLIBC__)
    static const bool kept = [] {
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
        return true;
    }();
    Q_UNUSED(kept);
#endif
}

// One report of one row, of either kind.
class TReportJob {
public:
    TReportJob(TReportKind kind, TdmTNLumData& data)
    {
        keepReportMemory();
        tabledb::Table& find = data.LumInquiryFindTbl;
        if (!find.isOpen()) find.open();
        if (find.isEmpty()) return;
        if (find.eof()) find.first();
        const TInquiryRow row(find);
        controlNumber = row[QStringLiteral("ControlNbr")];

        TReportContext context;
        // The release text comes from the string-resource library; without
        // it (reported once at start) the label stays empty.
        if (ResLib) context.ReleaseText = TGlobal().ReleaseText();

        if (kind == TReportKind::DriverLicence) {
            m_dl = std::make_unique<TTNDLNReport>(row, data.LumDLNStatusTbl, context);
            report = &m_dl->TNQuickReport;
        } else {
            m_vehicle = std::make_unique<TTNResponseReport>(row, listRow(data, row), context);
            report = &m_vehicle->TNQuickReport;
        }
    }

    TBandedReport* report = nullptr; // null: nothing to print
    QString controlNumber;

private:
    // The list view's row when it stands on the inquiry being printed,
    // otherwise the inquiry's own row.
    static TInquiryRow listRow(TdmTNLumData& data, const TInquiryRow& row)
    {
        tabledb::Table& list = data.LumInquiryTbl;
        if (list.isOpen() && !list.eof() && !list.isEmpty()) {
            TInquiryRow current(list);
            if (current.key() == row.key()) return current;
        }
        return row;
    }

    std::unique_ptr<TTNResponseReport> m_vehicle;
    std::unique_ptr<TTNDLNReport> m_dl;
};

void setUpLetter(QPagedPaintDevice& device)
{
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
}

void setUpLetter(QPrinter& printer)
{
    printer.setFullPage(true);
    setUpLetter(static_cast<QPagedPaintDevice&>(printer));
}

// The file appears whole or not at all: a run that fails or is cut short
// leaves no half-written PDF and keeps an older file of that name as it was.
bool writePdf(TBandedReport& report, const QString& pdfPath)
{
    QSaveFile file(pdfPath);
    if (!file.open(QIODevice::WriteOnly)) return false;
    int pages = 0;
    {
        QPdfWriter writer(&file);
        writer.setResolution(1200);
        writer.setCreator(QStringLiteral("TNOXA"));
        setUpLetter(writer);
        QPainter painter;
        if (!painter.begin(&writer)) return false;
        pages = report.Print(painter, writer);
        if (!painter.end()) return false;
    }
    return pages > 0 && file.commit();
}

QString reportTitle(TReportKind kind)
{
    return kind == TReportKind::DriverLicence ? QStringLiteral("TNDLNReport") : QStringLiteral("TNResponseReport");
}

// The file name proposed for the report's PDF: the control number and
// today's date, in the folder a report was last saved to.
QString proposedPdfPath(const QString& controlNumber)
{
    QString folder = TGlobal().PdfFolder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
    QString name = controlNumber.trimmed();
    // Only characters that are safe in a file name everywhere.
    for (QChar& c : name)
        if (!c.isLetterOrNumber() && c != QLatin1Char('-')) c = QLatin1Char('_');
    if (name.isEmpty()) name = QStringLiteral("Inquiry");
    name += QLatin1Char('_') + lum::today().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".pdf");
    return QDir(folder).filePath(name);
}

// The path typed by the clerk, with ".pdf" added when it has no such ending.
QString withPdfSuffix(const QString& path)
{
    return path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive) ? path : path + QStringLiteral(".pdf");
}

void preview(TBandedReport& report, QPrinter& printer, const QString& controlNumber, QWidget* parent)
{
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setObjectName(QStringLiteral("ReportPreview"));
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&report](QPrinter* p) {
        setUpLetter(*p);
        report.Print(*p);
    });
    // Most of the screen, centred, so that a page at 80 % can be read.
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        const QSize size(area.width() * 9 / 10, area.height() * 9 / 10);
        dialog.resize(size);
        dialog.move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    }
    if (auto* view = dialog.findChild<QPrintPreviewWidget*>()) {
        view->setZoomMode(QPrintPreviewWidget::CustomZoom);
        view->setZoomFactor(0.8);
    }
    if (auto* bar = dialog.findChild<QToolBar*>()) {
        QAction* save = bar->addAction(QIcon::fromTheme(QStringLiteral("document-save-as")),
                                       QStringLiteral("Save as &PDF..."));
        save->setObjectName(QStringLiteral("actSavePdf"));
        save->setShortcut(QKeySequence::Save);
        save->setToolTip(QStringLiteral("Save as PDF (%1)").arg(save->shortcut().toString(QKeySequence::NativeText)));
        QObject::connect(save, &QAction::triggered, &dialog, [&report, &dialog, controlNumber] {
            lum::FileDialogRequest request;
            request.kind = lum::FileDialogKind::Save;
            request.caption = QStringLiteral("Save Report as PDF");
            request.directory = proposedPdfPath(controlNumber);
            request.filter = QStringLiteral("PDF files (*.pdf)");
            const QString chosen = lum::chooseFile(&dialog, request);
            if (chosen.isEmpty()) return;
            const QString path = withPdfSuffix(chosen);
            if (!writePdf(report, path)) {
                MsgOk(QStringLiteral("Unable to write ") + path, lum::MsgType::Error);
                return;
            }
            TGlobal().SetPdfFolder(QFileInfo(path).absolutePath());
        });
    }
    QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    dialog.exec();
    QGuiApplication::restoreOverrideCursor();
}

bool printDirect(TBandedReport& report, QPrinter& printer, QWidget* parent)
{
    if (InstalledPrinterNames().isEmpty()) {
        MsgOk(QStringLiteral("No printer is installed."), lum::MsgType::Error);
        return false;
    }
    QProgressDialog progress(QStringLiteral("Printing..."), QString(), 0, 0, parent);
    progress.setObjectName(QStringLiteral("PrintProgress"));
    progress.setWindowTitle(QStringLiteral("Printing"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    progress.show();
    report.OnPage = [&progress](int page) {
        progress.setLabelText(QStringLiteral("Printing page %1").arg(page));
        QCoreApplication::processEvents();
    };
    const int pages = report.Print(printer);
    report.OnPage = nullptr;
    progress.close();
    if (pages == 0) {
        MsgOk(QStringLiteral("Unable to print on ") + printer.printerName(), lum::MsgType::Error);
        return false;
    }
    return true;
}

} // namespace

TReportKind ReportKindFor(const QString& displayType)
{
    return displayType == QLatin1String("DLN") ? TReportKind::DriverLicence : TReportKind::Vehicle;
}

int RenderInquiryReport(TReportKind kind, TdmTNLumData& data, QPagedPaintDevice& device)
{
    TReportJob job(kind, data);
    if (!job.report) return 0;
    if (auto* printer = dynamic_cast<QPrinter*>(&device)) setUpLetter(*printer);
    else setUpLetter(device);
    return job.report->Print(device);
}

bool SaveInquiryReportPdf(TReportKind kind, TdmTNLumData& data, const QString& pdfPath)
{
    try {
        TReportJob job(kind, data);
        return job.report && writePdf(*job.report, pdfPath);
    } catch (const std::exception&) {
        return false;
    }
}

bool PrintInquiryReport(TReportKind kind, TdmTNLumData& data, int printerSetting, bool showPreview, QWidget* parent)
{
    try {
        TReportJob job(kind, data);
        if (!job.report) return false;
        QPrinter printer(QPrinter::HighResolution);
        printer.setDocName(reportTitle(kind));
        setUpLetter(printer);
        GetPrinterSetting(printerSetting)->ApplyTo(printer);
        if (showPreview) {
            preview(*job.report, printer, job.controlNumber, parent);
            return true;
        }
        return printDirect(*job.report, printer, parent);
    } catch (const tabledb::DatabaseError& e) {
        MsgOk(e.message(), lum::MsgType::Error);
    } catch (const std::exception& e) {
        MsgOk(QString::fromUtf8(e.what()), lum::MsgType::Error);
    }
    return false;
}
