// The demo host's fullest replies, and every text at its full width, for
// companies with long names: each report is one page, no word runs past the
// margins, the title stays on one line in its box and the notice is there.
#include "ReportFixture.h"

#include <HostEngine.h>

namespace {

// The demo host's reply to an inquiry, spread over the fields of an inquiry
// row by the reply layout, with the dates as reply processing leaves them.
QMap<QString, QString> demoReply(const QString& plate, const QString& licence = {})
{
    static hostsim::HostEngine engine(hostsim::generateDemoData());
    hostsim::SessionInfo session;
    session.cmf = QStringLiteral("DEMO01");
    session.user = QStringLiteral("CLERK");
    hostsim::RecordBuilder request;
    request.set(1, 1, QStringLiteral("TN02"));
    request.set(1, 2, session.cmf);
    request.set(1, 6, QStringLiteral("TINQ"));
    request.set(2, licence.isEmpty() ? 2 : 7, licence.isEmpty() ? plate : licence);
    request.set(3, 1, QStringLiteral("C100"));
    const hostsim::HostAnswer answer = engine.inquire(session, session.cmf, QStringLiteral("T01 "), request.build());
    EXPECT_EQ(answer.kind, hostsim::HostAnswer::Kind::Record);
    const hostsim::RecordText reply = hostsim::RecordText::parse(answer.data);
    QMap<QString, QString> row;
    for (const hostsim::ReplyItem& item : hostsim::replyLayout())
        if (item.group >= 2) row.insert(QString::fromLatin1(item.field), QString::fromLatin1(reply.item(item.group, item.item)));
    for (const char* date : {"S4DateTitleEstablished", "S6Date1stLien", "S6Date2ndLien", "S6Date3rdLien",
                             "S6Date4thLien", "S4ExpirationDate"}) {
        const QString v = row.value(QString::fromLatin1(date)).trimmed();
        row.insert(QString::fromLatin1(date),
                   v.size() == 8 ? v.mid(4, 2) + '/' + v.mid(6, 2) + '/' + v.left(4) : QString());
    }
    row.insert("S3RequestDate", "12/31/26");
    row.insert("S3RequestTime", "12:59 PM");
    return row;
}

constexpr double kLeft = 12.7, kRight = 215.9 - 12.7, kTop = 12.7, kBottom = 279.4 - 12.7;
// The box of the error message and of the notice below it, on the paper.
constexpr double kErrorLeft = kLeft + 9.3, kErrorRight = kErrorLeft + 173.0;
// The title's box, on the paper.
constexpr double kTitleLeft = kLeft + (190.5 - 94.3) / 2, kTitleRight = kTitleLeft + 94.3;

} // namespace

TEST_F(ReportTest, FullestRepliesPrintOnOnePageForLongCompanyNames)
{
    // The state's error message at its full 200 characters: one word without
    // blanks, and words with a reference of 120 characters among them.
    QString reference = QStringLiteral("TNREF");
    while (reference.size() < 120) reference += QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    reference.truncate(120);
    const QString worded = QStringLiteral("RECORD HELD FOR REVIEW SEE ") + reference +
                           QStringLiteral(" AND CALL THE COUNTY CLERK BEFORE SELLING IT");
    const QString errors[] = {QString(), QString(200, QLatin1Char('W')), worded};
    // The program's own texts of the request band at their full width too.
    const auto widest = [](QMap<QString, QString> reply) {
        for (const auto& [field, width] : std::initializer_list<std::pair<const char*, int>>{
                 {"S3ReferenceNumber", 25}, {"S3Request", 30}, {"UserID", 8}, {"S3RequestDate", 10}, {"S3RequestTime", 10}})
            reply.insert(QString::fromLatin1(field), QString(width, QLatin1Char('W')));
        return reply;
    };
    const struct {
        const char* what;
        TReportKind kind;
        QMap<QString, QString> reply;
        const char* title;
    } replies[] = {
        {"fullest vehicle", TReportKind::Vehicle, demoReply("FULLVEH"), "Tennessee Tag Inquiry for "},
        {"widest vehicle", TReportKind::Vehicle, widest(demoReply("WIDEVEH")), "Tennessee Tag Inquiry for "},
        {"fullest licence", TReportKind::DriverLicence, demoReply({}, "7000000009"),
         "Tennessee Driver License Status for "},
        {"widest licence", TReportKind::DriverLicence, widest(demoReply({}, "7000000010")),
         "Tennessee Driver License Status for "},
    };
    // Company names are at most 30 characters.
    const QString companies[] = {QStringLiteral("DEMO MOTORS"), QStringLiteral("SMOKY MOUNTAIN MOTOR COMPANY 2"),
                                 QString(30, QLatin1Char('W'))};
    int control = 0;
    for (const bool notice : {true, false}) {
        if (notice) installSampleNotice();
        else QFile::remove(QStringLiteral("TNNotice.rtf"));
        for (const auto& r : replies) {
            for (const QString& company : companies) {
                for (const QString& error : errors) {
                    SCOPED_TRACE(QStringLiteral("%1, %2, notice %3, error %4")
                                     .arg(QString::fromLatin1(r.what), company, notice ? "on" : "off", error.left(10))
                                     .toStdString());
                    QMap<QString, QString> row = r.reply;
                    row.insert("S3ReportTitle", QString::fromLatin1(r.title) + company);
                    row.insert("DMVErrorMessage", error);
                    row.insert("DisplayType", r.kind == TReportKind::DriverLicence ? "DLN" : "LIC");
                    const QString c = QStringLiteral("P%1").arg(++control);
                    addInquiry(row, c);
                    selectInquiry(c);
                    const TPdfPage page = pdf(r.kind);
                    EXPECT_EQ(page.pages(), 1);
                    EXPECT_EQ(page.contains("NOTICE:"), notice);
                    for (const TPdfWord& w : page.words()) {
                        EXPECT_GE(w.xMin, kLeft - 0.3) << w.text.toStdString();
                        EXPECT_LE(w.xMax, kRight + 0.3) << w.text.toStdString();
                        EXPECT_GE(w.yMin, kTop - 0.3) << w.text.toStdString();
                        EXPECT_LE(w.yMax, kBottom + 0.3) << w.text.toStdString();
                    }
                    // The title: one line inside its box, cut short by
                    // nothing but the box.
                    QStringList title;
                    double top = -1;
                    for (const TPdfWord& w : page.words()) {
                        if (w.yMin > kTop + 6.3 || w.xMin > kTitleRight) continue;
                        if (top < 0) top = w.yMin;
                        EXPECT_NEAR(w.yMin, top, 0.5) << w.text.toStdString();
                        EXPECT_GE(w.xMin, kTitleLeft - 0.3);
                        EXPECT_LE(w.xMax, kTitleRight + 0.3);
                        title << w.text;
                    }
                    EXPECT_EQ(title.join(' '), row["S3ReportTitle"]);
                    if (error.isEmpty()) continue;
                    // The error message whole, on several lines inside its
                    // box; its words wider than the box broken within it.
                    const std::vector<TPdfWord> printed = page.wrapped(error, kErrorLeft);
                    ASSERT_FALSE(printed.empty());
                    QSet<int> lines;
                    for (const TPdfWord& w : printed) {
                        lines.insert(qRound(w.yMin));
                        EXPECT_LE(w.xMax, kErrorRight + 0.3) << w.text.toStdString();
                    }
                    EXPECT_GE(lines.size(), 3);
                }
            }
        }
    }
}

TEST_F(ReportTest, NoticeBreaksAWordWiderThanItsBox)
{
    // A word of 150 letters and digits: no place where a line may break.
    QString word = QStringLiteral("TERMS");
    while (word.size() < 150) word += QStringLiteral("0123456789ABCDEFGHIJ");
    word.truncate(150);
    const QString text = QStringLiteral("NOTICE: see ") + word + QStringLiteral(" for the terms.");
    {
        QFile f(QStringLiteral("TNNotice.rtf"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\n\\f0\\fs20 " + text.toLatin1() + "\\par}");
    }
    addInquiry({{"S3ReportTitle", "T"}});
    selectInquiry();
    const TPdfPage page = pdf(TReportKind::Vehicle);
    EXPECT_EQ(page.pages(), 1);
    const std::vector<TPdfWord> printed = page.wrapped(text, kErrorLeft);
    ASSERT_FALSE(printed.empty());
    QSet<int> lines;
    for (const TPdfWord& w : printed) {
        lines.insert(qRound(w.yMin * 2));
        EXPECT_LE(w.xMax, kErrorRight + 0.3) << w.text.toStdString();
    }
    EXPECT_GE(lines.size(), 2);
}
