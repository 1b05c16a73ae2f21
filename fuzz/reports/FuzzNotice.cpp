// The notice file of the reports: random rich text through the converter,
// the HTML reader and the layout of the notice box. Whatever the file holds,
// loading it gives a document or nothing, and drawing it stays in its box.
#include <BandedReport.h>
#include <RtfNotice.h>

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextDocument>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {
// Never destroyed: the fuzzer ends the process with exit(), after Qt's own
// globals are gone.
QGuiApplication* app = nullptr;
QString noticeFile;

// Lays a document out in the notice box and draws it.
void drawNotice(const QTextDocument& doc)
{
    std::unique_ptr<QTextDocument> copy(doc.clone());
    QImage page(700, 80, QImage::Format_RGB32);
    page.fill(Qt::white);
    copy->setDefaultFont(ReportFont({}));
    copy->documentLayout()->setPaintDevice(&page);
    copy->setTextWidth(page.width());
    QPainter p(&page);
    p.setClipRect(page.rect());
    copy->drawContents(&p, page.rect());
}
} // namespace

// The font configuration library keeps its caches for the life of the
// process by design; they are not leaks of the notice reader.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app = new QGuiApplication(*argc, *argv);
    noticeFile = QDir::tempPath() + QStringLiteral("/fuzz-notice-%1.rtf").arg(QCoreApplication::applicationPid());
    // The font system keeps what it loads for the life of the process: load
    // it before the first input, so that it does not count as a leak.
    QTextDocument warm;
    warm.setHtml(QStringLiteral("<b>bold</b> <i>italic</i> plain &mdash; text"));
    drawNotice(warm);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        QFile f(noticeFile);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        // Rich text only: the reader refuses anything else at once.
        f.write("{\\rtf1 ");
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    TRtfNotice::ClearCache();
    const auto doc = TRtfNotice::Load(noticeFile);
    if (doc) drawNotice(*doc);
    return 0;
}
