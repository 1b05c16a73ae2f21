#include "RtfNotice.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// What tells one version of a file from another: a file written anew, or
// another file put in its place, differs in one of these.
struct TVersion {
    qint64 modified = 0;
    qint64 changed = 0;
    qint64 born = 0;
    qint64 size = -1;
    bool operator==(const TVersion&) const = default;
};

TVersion versionOf(const QFileInfo& info)
{
    const auto ms = [](const QDateTime& t) { return t.isValid() ? t.toMSecsSinceEpoch() : 0; };
    return {ms(info.lastModified()), ms(info.metadataChangeTime()), ms(info.birthTime()), info.size()};
}

struct TCached {
    TVersion version;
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

// A picture larger than this on either side is read scaled down; the notice
// box is far smaller.
constexpr int kMaxPictureSide = 2000;

struct TConverted {
    QString html;
    QHash<QString, QImage> pictures; // by the name the HTML gives them
};

// A picture the converter wrote: a plain file name of its own folder.
bool isPictureName(const QString& name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.-]*$"));
    return plain.match(name).hasMatch();
}

QImage readPicture(const QString& path)
{
    QImageReader reader(path);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kMaxPictureSide || size.height() > kMaxPictureSide))
        reader.setScaledSize(size.scaled(kMaxPictureSide, kMaxPictureSide, Qt::KeepAspectRatio));
    return reader.read();
}

// Converts the start of a notice file. The converter runs in a folder of its
// own that no other program can write (it writes the pictures there), and
// the folder goes when the conversion is done; pictures are read only from
// there, and every other picture the HTML names is left out.
std::optional<TConverted> convert(const QString& fileName, bool withPictures)
{
    const QFileInfo info(fileName);
    if (!info.isFile() || !info.isReadable() || info.size() > TRtfNotice::MaxFileBytes) return std::nullopt;
    QFile file(info.absoluteFilePath());
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray rtf = file.read(TRtfNotice::MaxFileBytes + 1);
    file.close();
    // Only rich text is a notice; anything else would print as raw text.
    if (rtf.size() > TRtfNotice::MaxFileBytes || !rtf.left(16).trimmed().startsWith("{\\rtf")) return std::nullopt;

    const QTemporaryDir folder; // created for this process alone (0700)
    if (!folder.isValid()) return std::nullopt;
    const QString source = QStringLiteral("notice.rtf");
    {
        QFile head(folder.filePath(source));
        if (!head.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return std::nullopt;
        const QByteArray start = TRtfNotice::Head(rtf);
        if (head.write(start) != start.size() || !head.flush()) return std::nullopt;
    }

    ++g_conversions;
    QProcess unrtf;
    unrtf.setProcessChannelMode(QProcess::SeparateChannels);
    unrtf.setStandardInputFile(QProcess::nullDevice());
    unrtf.setWorkingDirectory(folder.path());
    unrtf.start(converter(), {QStringLiteral("--html"), source});
    if (!unrtf.waitForStarted()) return std::nullopt;
    if (!unrtf.waitForFinished(TRtfNotice::ConverterTimeoutMs)) {
        unrtf.kill();
        unrtf.waitForFinished();
        return std::nullopt;
    }
    if (unrtf.exitStatus() != QProcess::NormalExit || unrtf.exitCode() != 0) return std::nullopt;

    TConverted out;
    QString html = QString::fromUtf8(unrtf.readAllStandardOutput());
    if (!html.contains(QLatin1String("<body"), Qt::CaseInsensitive)) return std::nullopt;
    // The notice box has its own font size; the converter's approximate
    // HTML sizes would shrink the text.
    static const QRegularExpression fontSize(QStringLiteral("(<font[^>]*?)\\s+size=\"?[-+]?\\d+\"?"),
                                             QRegularExpression::CaseInsensitiveOption);
    html.replace(fontSize, QStringLiteral("\\1"));

    static const QRegularExpression img(QStringLiteral("<img\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression src(QStringLiteral("\\bsrc\\s*=\\s*\"([^\"]*)\""),
                                        QRegularExpression::CaseInsensitiveOption);
    QString kept;
    qsizetype from = 0;
    for (auto it = img.globalMatch(html); it.hasNext();) {
        const auto tag = it.next();
        kept += QStringView(html).mid(from, tag.capturedStart() - from);
        from = tag.capturedEnd();
        const QString name = src.match(tag.captured()).captured(1);
        if (!withPictures || !isPictureName(name)) continue;
        if (!out.pictures.contains(name)) {
            const QFileInfo picture(folder.filePath(name));
            if (!picture.isFile() || picture.isSymLink()) continue;
            const QImage image = readPicture(picture.filePath());
            if (image.isNull()) continue;
            out.pictures.insert(name, image);
        }
        kept += tag.captured();
    }
    kept += QStringView(html).mid(from);
    out.html = std::move(kept);
    return out;
}

} // namespace

QByteArray TRtfNotice::Head(const QByteArray& rtf, int maxText, int maxBreaks, bool* cut)
{
    // Groups whose text the document does not show.
    static const QSet<QByteArray> hiddenGroups = {
        "fonttbl", "colortbl", "stylesheet", "info",    "pict",    "object",    "header",     "headerl",
        "headerr", "headerf",  "footer",     "footerl", "footerr", "footerf",   "footnote",   "listtable",
        "listoverridetable",   "revtbl",     "rsidtbl", "xmlnstbl", "filetbl",  "nonshppict", "themedata",
        "colorschememapping",  "latentstyles", "datastore", "generator", "userprops", "fldinst",
    };
    static const QSet<QByteArray> breakWords = {"par", "line", "page", "sect", "row", "pict"};
    static const QSet<QByteArray> charWords = {"tab", "bullet", "emdash", "endash", "lquote", "rquote",
                                               "ldblquote", "rdblquote", "emspace", "enspace"};
    if (cut) *cut = false;
    std::vector<bool> open; // per open group: was the text hidden outside it
    bool hidden = false;
    bool groupStart = false;
    int text = 0;
    int breaks = 0;
    const qsizetype n = rtf.size();
    qsizetype i = 0;
    const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < n) {
        const char c = rtf[i];
        if (c == '{') {
            open.push_back(hidden);
            groupStart = true;
            ++i;
            continue;
        }
        if (c == '}') {
            if (!open.empty()) {
                hidden = open.back();
                open.pop_back();
            }
            groupStart = false;
            ++i;
        } else if (c == '\r' || c == '\n') {
            ++i;
            continue;
        } else if (c != '\\') {
            if (!hidden) ++text;
            groupStart = false;
            ++i;
        } else if (i + 1 >= n) {
            ++i;
        } else if (isLetter(rtf[i + 1])) {
            qsizetype j = i + 1;
            while (j < n && isLetter(rtf[j]) && j - i <= 32) ++j;
            const QByteArray word = rtf.mid(i + 1, j - i - 1);
            qsizetype k = j;
            if (k < n && rtf[k] == '-') ++k;
            const qsizetype digits = k;
            while (k < n && isDigit(rtf[k]) && k - digits < 10) ++k;
            const bool hasParam = k > digits;
            if (!hasParam) k = j;
            const qint64 param = hasParam ? rtf.mid(digits, k - digits).toLongLong() : 0;
            if (k < n && rtf[k] == ' ') ++k;
            i = k;
            if (word == "bin") {
                // Raw bytes follow; they are no text and may hold braces.
                if (param > 0) i = std::min<qsizetype>(n, i + param);
            } else {
                if (breakWords.contains(word) && (!hidden || word == "pict")) ++breaks;
                else if (!hidden && charWords.contains(word)) ++text;
                if (groupStart && hiddenGroups.contains(word)) hidden = true;
            }
            groupStart = false;
        } else if (rtf[i + 1] == '*') {
            // An optional destination: a reader that does not know it skips it.
            hidden = true;
            i += 2;
        } else if (rtf[i + 1] == '\'') {
            if (!hidden) ++text;
            i = std::min<qsizetype>(n, i + 4);
            groupStart = false;
        } else {
            const char symbol = rtf[i + 1];
            if (!hidden) {
                if (symbol == '\r' || symbol == '\n') ++breaks;
                else ++text;
            }
            i += 2;
            groupStart = false;
        }
        if (!hidden && (text >= maxText || breaks >= maxBreaks) && i < n) {
            if (cut) *cut = true;
            return rtf.left(i) + QByteArray(qsizetype(open.size()), '}');
        }
    }
    return rtf;
}

QString TRtfNotice::ConvertToHtml(const QString& fileName)
{
    const auto converted = convert(fileName, false);
    return converted ? converted->html : QString();
}

std::shared_ptr<const QTextDocument> TRtfNotice::Load(const QString& fileName)
{
    const QFileInfo info(fileName);
    if (!info.isFile()) return nullptr;
    const QString key = info.absoluteFilePath();
    const TVersion version = versionOf(info);
    auto& c = cache();
    const auto it = c.constFind(key);
    if (it != c.constEnd() && it->version == version) return it->document;

    TCached entry;
    entry.version = version;
    if (const auto converted = convert(key, true)) {
        auto doc = std::make_shared<QTextDocument>();
        for (auto p = converted->pictures.cbegin(); p != converted->pictures.cend(); ++p)
            doc->addResource(QTextDocument::ImageResource, QUrl(p.key()), p.value());
        doc->setHtml(converted->html);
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
