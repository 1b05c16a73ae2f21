// The notice of the reply reports whatever its file holds: large files are
// converted once and only as far as the notice box shows; the converter
// works in a private folder of its own and nothing is read from elsewhere.
#include "ReportFixture.h"

#include <NoticeFiles.h>

#include <QImage>

namespace {

using lumtest::rtfHead;
using lumtest::rtfPicture;

void writeFile(const QString& name, const QByteArray& bytes)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// The images of a PDF file as pdfimages lists them: width x height.
QStringList PdfImages(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    p.waitForFinished(30000);
    QStringList out;
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString& line : lines.mid(2)) {
        const QStringList f = line.simplified().split(QLatin1Char(' '));
        if (f.size() > 4) out << f[3] + QLatin1Char('x') + f[4];
    }
    return out;
}

} // namespace

TEST(NoticeHead, OnlyTheStartThatCanShowIsKept)
{
    bool cut = false;
    // Short notices pass whole.
    const QByteArray sample = rtfHead() + "{\\b NOTICE:} short.\\par}";
    EXPECT_EQ(TRtfNotice::Head(sample, 2000, 64, &cut), sample);
    EXPECT_FALSE(cut);

    const struct {
        const char* what;
        QByteArray rtf;
        int maxText, maxBreaks;
        QByteArray head;
    } cases[] = {
        {"text budget, groups closed", "{\\rtf1 {\\b ABCDEFGH} IJ}", 4, 64, "{\\rtf1 {\\b ABCD}}"},
        {"line breaks", "{\\rtf1 A\\par B\\par C\\par D}", 100, 2, "{\\rtf1 A\\par B\\par }"},
        {"tables and hidden groups do not count", "{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\*\\gen XYZ}AB{\\info{\\title T}}CDE}",
         4, 64, "{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\*\\gen XYZ}AB{\\info{\\title T}}CD}"},
        {"escapes count once", "{\\rtf1 \\'e9\\u233?\\{xyz}", 3, 64, "{\\rtf1 \\'e9\\u233?\\{}"},
        {"binary data is no text", "{\\rtf1{\\*\\x\\bin4 }}{{}AB}", 1, 64, "{\\rtf1{\\*\\x\\bin4 }}{{}A}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TRtfNotice::Head(c.rtf, c.maxText, c.maxBreaks, &cut), c.head);
        EXPECT_TRUE(cut);
    }
}

TEST_F(ReportTest, LargeNoticesAreConvertedOnceAndCutToTheirBox)
{
    const QByteArray para = lumtest::noticeOfParagraphs(2'000'000);
    const QByteArray big = lumtest::noticeOfWords(TRtfNotice::MaxFileBytes);
    ASSERT_LE(big.size(), TRtfNotice::MaxFileBytes);

    const struct {
        const char* what;
        QByteArray rtf;
    } notices[] = {{"50,000 paragraphs", para}, {"4 MB", big}};
    int control = 0;
    for (const auto& n : notices) {
        SCOPED_TRACE(n.what);
        writeFile(QStringLiteral("TNNotice.rtf"), n.rtf);
        const int before = TRtfNotice::Conversions();
        for (int i = 0; i < 3; ++i) {
            const QString c = QStringLiteral("L%1").arg(++control);
            addInquiry(FullVehicleReply(), c);
            selectInquiry(c);
            const TPdfPage page = pdf(TReportKind::Vehicle);
            EXPECT_EQ(page.pages(), 1);
            // The notice starts in its box and ends where the box does.
            const TPdfWord* notice = page.find("NOTICE:");
            ASSERT_TRUE(notice);
            EXPECT_FALSE(page.contains("LASTPARAGRAPH") || page.contains("LASTWORD"));
            double lowest = 0;
            for (const TPdfWord& w : page.words())
                if (w.yMin >= notice->yMin - 0.2 && w.yMax < 266.7 - 6.3) lowest = std::max(lowest, w.yMax);
            EXPECT_LE(lowest, notice->yMin + 16.2 + 0.3);
            EXPECT_GT(lowest, notice->yMin + 10); // more than the first lines
        }
        EXPECT_EQ(TRtfNotice::Conversions(), before + 1);
    }
}

TEST_F(ReportTest, ConverterRunsInAPrivateFolderAndPicturesComeOnlyFromThere)
{
    // The converter is watched by a script that notes where it runs.
    const QString log = path(QStringLiteral("converter.log"));
    const QString script = path(QStringLiteral("unrtf-watch.sh"));
    writeFile(script, QStringLiteral("#!/bin/sh\nprintf '%s %s\\n' \"$(readlink -f .)\" \"$(stat -c %a .)\" >> '%1'\n"
                                     "exec unrtf \"$@\"\n").arg(log).toUtf8());
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString tmp = path(QStringLiteral("tmp"));
    QDir().mkpath(tmp);
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", tmp.toLocal8Bit());
    TRtfNotice::SetConverterProgram(script);

    QImage picture(24, 12, QImage::Format_RGB32);
    picture.fill(Qt::red);
    writeFile(QStringLiteral("TNNotice.rtf"), rtfHead() + "{\\b NOTICE:} with a picture " + rtfPicture(picture) + "\\par}");
    // Another program's pictures in the working folder are never read.
    QImage planted(7, 7, QImage::Format_RGB32);
    planted.fill(Qt::blue);
    ASSERT_TRUE(planted.save(QStringLiteral("pict001.png")));
    const QStringList workBefore = QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    addInquiry({{"S3ReportTitle", "T"}});
    selectInquiry();
    const QString file = path(QStringLiteral("picture.pdf"));
    ASSERT_TRUE(SaveInquiryReportPdf(TReportKind::Vehicle, dm(), file));
    TRtfNotice::SetConverterProgram(QString());
    qputenv("TMPDIR", oldTmp);

    EXPECT_TRUE(TPdfPage(PdfWords(file)).contains("NOTICE:"));
    EXPECT_EQ(PdfImages(file), QStringList{QStringLiteral("24x12")});
    // Nothing new in the working folder, nothing left in the temporary one.
    EXPECT_EQ(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), workBefore);
    EXPECT_TRUE(QDir(tmp).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList ran = QString::fromUtf8(f.readAll()).trimmed().split(QLatin1Char(' '));
    ASSERT_EQ(ran.size(), 2);
    EXPECT_TRUE(ran[0].startsWith(tmp + QLatin1Char('/'))) << ran[0].toStdString();
    EXPECT_EQ(ran[1], QStringLiteral("700"));
}
