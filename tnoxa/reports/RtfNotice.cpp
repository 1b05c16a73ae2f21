#include "RtfNotice.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTextDocument>

namespace {

struct TCached {
    qint64 modified = 0;
    qint64 size = -1;
    std::shared_ptr<const QTextDocument> document; // null: the file did not convert
};

QHash<QString, TCached>& cache()
{
    static QHash<QString, TCached> c;
    // The documents need the application's fonts: they go with the
    // application, not at the end of the process.
    static const bool cleared = (qAddPostRoutine(&TRtfNotice::ClearCache), true);
    Q_UNUSED(cleared);
    return c;
}

QString& converter()
{
    static QString program = QStringLiteral("unrtf");
    return program;
}

int g_conversions = 0;

// A notice larger than this is not a notice; it is not converted.
constexpr qint64 kMaxNoticeBytes = 4 * 1024 * 1024;
constexpr int kConverterTimeoutMs = 10000;

} // namespace

QString TRtfNotice::ConvertToHtml(const QString& fileName)
{
    const QFileInfo info(fileName);
    if (!info.isFile() || !info.isReadable() || info.size() > kMaxNoticeBytes) return {};
    // Only rich text is a notice; anything else would print as raw text.
    QFile file(info.absoluteFilePath());
    if (!file.open(QIODevice::ReadOnly) || !file.read(16).trimmed().startsWith("{\\rtf")) return {};
    file.close();
    ++g_conversions;
    QProcess unrtf;
    unrtf.setProcessChannelMode(QProcess::SeparateChannels);
    unrtf.setStandardInputFile(QProcess::nullDevice());
    unrtf.start(converter(), {QStringLiteral("--html"), info.absoluteFilePath()});
    if (!unrtf.waitForStarted()) return {};
    if (!unrtf.waitForFinished(kConverterTimeoutMs)) {
        unrtf.kill();
        unrtf.waitForFinished();
        return {};
    }
    if (unrtf.exitStatus() != QProcess::NormalExit || unrtf.exitCode() != 0) return {};
    QString html = QString::fromUtf8(unrtf.readAllStandardOutput());
    if (!html.contains(QLatin1String("<body"), Qt::CaseInsensitive)) return {};
    // The notice box has its own font size; the converter's approximate
    // HTML sizes would shrink the text.
    static const QRegularExpression fontSize(QStringLiteral("(<font[^>]*?)\\s+size=\"?[-+]?\\d+\"?"),
                                             QRegularExpression::CaseInsensitiveOption);
    html.replace(fontSize, QStringLiteral("\\1"));
    return html;
}

std::shared_ptr<const QTextDocument> TRtfNotice::Load(const QString& fileName)
{
    const QFileInfo info(fileName);
    if (!info.isFile()) return nullptr;
    const QString key = info.absoluteFilePath();
    const qint64 modified = info.lastModified().toMSecsSinceEpoch();
    const qint64 size = info.size();
    auto& c = cache();
    const auto it = c.constFind(key);
    if (it != c.constEnd() && it->modified == modified && it->size == size) return it->document;

    TCached entry;
    entry.modified = modified;
    entry.size = size;
    const QString html = ConvertToHtml(key);
    if (!html.isEmpty()) {
        auto doc = std::make_shared<QTextDocument>();
        doc->setHtml(html);
        entry.document = std::move(doc);
    }
    c.insert(key, entry);
    return entry.document;
}

void TRtfNotice::ClearCache() { cache().clear(); }

int TRtfNotice::Conversions() { return g_conversions; }

void TRtfNotice::SetConverterProgram(const QString& program)
{
    converter() = program.isEmpty() ? QStringLiteral("unrtf") : program;
    ClearCache();
}
