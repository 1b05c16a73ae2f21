#pragma once
// Reports are checked from the PDF they produce: a temporary inquiry store
// with the rows a test needs, the report saved as PDF and read back word by
// word with positions (pdftotext -bbox).
#include "FullReply.h"

#include <LumData.h>
#include <Lum_Print.h>
#include <RtfNotice.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

// A word of a PDF page, positions in millimetres from the paper's top-left.
struct TPdfWord {
    QString text;
    int page = 1;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

// Every word of a PDF file in reading order.
inline std::vector<TPdfWord> PdfWords(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        ADD_FAILURE() << "pdftotext failed on " << pdf.toStdString();
        return {};
    }
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    static const QRegularExpression page(QStringLiteral("<page |<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" "
                                                        "xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    std::vector<TPdfWord> words;
    int pageNo = 0;
    constexpr double mm = 25.4 / 72;
    for (auto it = page.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(0).startsWith(QLatin1String("<page"))) {
            ++pageNo;
            continue;
        }
        TPdfWord w;
        w.page = pageNo;
        w.xMin = m.captured(1).toDouble() * mm;
        w.yMin = m.captured(2).toDouble() * mm;
        w.xMax = m.captured(3).toDouble() * mm;
        w.yMax = m.captured(4).toDouble() * mm;
        w.text = m.captured(5)
                     .replace(QLatin1String("&amp;"), QLatin1String("&"))
                     .replace(QLatin1String("&lt;"), QLatin1String("<"))
                     .replace(QLatin1String("&gt;"), QLatin1String(">"))
                     .replace(QLatin1String("&quot;"), QLatin1String("\""));
        words.push_back(w);
    }
    return words;
}

// The words of one page as a report reader sees them.
class TPdfPage {
public:
    TPdfPage() = default;
    explicit TPdfPage(std::vector<TPdfWord> words) : m_words(std::move(words)) {}

    const std::vector<TPdfWord>& words() const { return m_words; }
    int pages() const
    {
        int n = 0;
        for (const auto& w : m_words) n = std::max(n, w.page);
        return n;
    }
    bool contains(const QString& word) const
    {
        return std::any_of(m_words.begin(), m_words.end(), [&](const TPdfWord& w) { return w.text == word; });
    }
    // The first word with that text (null when absent).
    const TPdfWord* find(const QString& word, int nth = 0) const
    {
        for (const auto& w : m_words)
            if (w.text == word && nth-- == 0) return &w;
        return nullptr;
    }
    // The words on the line of a word, from x (mm from the paper's left
    // edge) up to before xEnd, joined with single blanks.
    QString lineFrom(const TPdfWord& on, double x, double xEnd = 1000) const
    {
        QStringList out;
        for (const auto& w : m_words)
            if (w.page == on.page && std::abs(w.yMin - on.yMin) < 1.2 && w.xMin >= x - 0.5 && w.xMin < xEnd)
                out << w.text;
        return out.join(QLatin1Char(' '));
    }
    // The words to the right of a label word on its line, from its column on.
    QString valueOf(const QString& labelWord, double column, double xEnd = 1000, int nth = 0) const
    {
        const TPdfWord* w = find(labelWord, nth);
        return w ? lineFrom(*w, column, xEnd) : QStringLiteral("<no label %1>").arg(labelWord);
    }
    // The words of a text that wraps in a column (mm from the paper's left
    // edge, up to before columnEnd), line by line from its first word on,
    // until they spell the whole text (blanks aside). Empty when the page
    // does not hold it whole.
    std::vector<TPdfWord> wrapped(const QString& text, double column, double columnEnd = 1000) const
    {
        QString wanted = text;
        wanted.remove(QLatin1Char(' '));
        std::vector<TPdfWord> inColumn;
        for (const auto& w : m_words)
            if (w.xMin >= column - 0.5 && w.xMin < columnEnd - 0.5) inColumn.push_back(w);
        std::stable_sort(inColumn.begin(), inColumn.end(), [](const TPdfWord& a, const TPdfWord& b) {
            return std::tuple(a.page, qRound(a.yMin * 2), a.xMin) < std::tuple(b.page, qRound(b.yMin * 2), b.xMin);
        });
        for (size_t first = 0; first < inColumn.size(); ++first) {
            if (std::abs(inColumn[first].xMin - column) > 0.5 || !wanted.startsWith(inColumn[first].text)) continue;
            std::vector<TPdfWord> out;
            QString spelled;
            for (size_t i = first; i < inColumn.size() && wanted.startsWith(spelled + inColumn[i].text); ++i) {
                spelled += inColumn[i].text;
                out.push_back(inColumn[i]);
                if (spelled == wanted) return out;
            }
        }
        return {};
    }
    // All text of the page in reading order.
    QString text() const
    {
        QStringList out;
        for (const auto& w : m_words) out << w.text;
        return out.join(QLatin1Char(' '));
    }

private:
    std::vector<TPdfWord> m_words;
};

// Millimetres from the paper's left edge of a position inside the margins.
inline double PageX(double bandX) { return 12.7 + bandX; }

class ReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        m_data = m_root.path() + QStringLiteral("/DATA/");
        m_tbls = m_root.path() + QStringLiteral("/TBLS/");
        QDir().mkpath(m_tbls);
        m_dm = std::make_unique<TdmTNLumData>(m_data, m_tbls);
        m_dm->EnsureInquiryTables();
        tabledb::execSql(m_tbls, QStringLiteral("CREATE TABLE \"TNDLStatus.DB\" (Code CHAR(3), Description CHAR(50), "
                                                "PRIMARY KEY (Code))"));
        for (const auto& [code, text] : std::vector<std::pair<const char*, const char*>>{
                 {"VAL", "Valid"}, {"SUS", "Suspended"}, {"NF", "No Record Found"}, {"EXP", "Expired"}})
            tabledb::execSql(m_tbls, QStringLiteral("INSERT INTO \"TNDLStatus.DB\" VALUES (?, ?)"),
                             {QString::fromLatin1(code), QString::fromLatin1(text)});
        // The notice is opened relative to the current folder: each test
        // gets an empty one of its own.
        m_previousDir = QDir::currentPath();
        QDir().mkpath(workDir());
        QDir::setCurrent(workDir());
        TRtfNotice::ClearCache();
    }

    void TearDown() override
    {
        m_dm.reset();
        QDir::setCurrent(m_previousDir);
    }

    TdmTNLumData& dm() { return *m_dm; }
    QString workDir() const { return m_root.path() + QStringLiteral("/work"); }
    QString dataDir() const { return m_data; }
    QString path(const QString& name) const { return m_root.path() + QLatin1Char('/') + name; }

    // Puts the sample notice into the current folder.
    static void installSampleNotice()
    {
        QFile::remove(QStringLiteral("TNNotice.rtf"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(LUM_SAMPLE_NOTICE), QStringLiteral("TNNotice.rtf")));
    }

    // Adds an inquiry row: the key fields and the given ones.
    void addInquiry(const QMap<QString, QString>& fields, const QString& control = QStringLiteral("C100"))
    {
        tabledb::Table t(m_data, QString::fromLatin1(kInquiryTable));
        t.open();
        t.append();
        const QMap<QString, QString> key = {
            {"CompanyCode", "12"},         {"StateCode", "TN"},     {"UserID", "CLERK"},
            {"InqID", "VIN:" + control},   {"ControlNbr", control}, {"MachineCode", "A1B2C3D4"},
            {"DisplayType", "VIN"},        {"InqRecordPrinted", "No"},
        };
        for (auto it = key.begin(); it != key.end(); ++it) t.fieldByName(it.key()).setAsString(it.value());
        for (auto it = fields.begin(); it != fields.end(); ++it) t.fieldByName(it.key()).setAsString(it.value());
        t.post();
    }

    // Filters the find view to one inquiry, as the print routine does, and
    // puts the list view on the same row.
    void selectInquiry(const QString& control = QStringLiteral("C100"))
    {
        for (tabledb::Table* v : {&dm().LumInquiryFindTbl, &dm().LumInquiryTbl}) {
            v->setFilters({{"StateCode", "TN"}, {"ControlNbr", control}});
            if (!v->isOpen()) v->open();
            v->first();
        }
    }

    // Saves the report of one inquiry as PDF and reads it back.
    TPdfPage render(TReportKind kind, const QMap<QString, QString>& fields)
    {
        addInquiry(fields);
        selectInquiry();
        return pdf(kind);
    }

    TPdfPage pdf(TReportKind kind)
    {
        const QString file = path(QStringLiteral("report-%1.pdf").arg(++m_pdfCount));
        EXPECT_TRUE(SaveInquiryReportPdf(kind, dm(), file));
        // LUM_REPORT_OUT=folder keeps every report for a look.
        const QString keep = qEnvironmentVariable("LUM_REPORT_OUT");
        if (!keep.isEmpty()) {
            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            const QString name = QStringLiteral("%1/%2-%3.pdf").arg(keep, QString::fromLatin1(info->name())).arg(m_pdfCount);
            QFile::remove(name);
            QFile::copy(file, name);
        }
        return TPdfPage(PdfWords(file));
    }

private:
    QTemporaryDir m_root{QString::fromLocal8Bit(qgetenv("LUM_COMMON_APPDATA")) + QStringLiteral("/r-XXXXXX")};
    QString m_data;
    QString m_tbls;
    QString m_previousDir;
    std::unique_ptr<TdmTNLumData> m_dm;
    int m_pdfCount = 0;
};
