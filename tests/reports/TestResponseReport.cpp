// The vehicle reply report, read back from the PDF it produces.
#include "ReportFixture.h"

#include <CStrres.h>
#include <TN_GLob.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

namespace {

// Band tops on the page (mm) when the title takes one line and every band prints.
constexpr double kGroup1 = 12.7 + 6.3, kGroup2 = kGroup1 + 16.5, kGroup3 = kGroup2 + 16.5, kGroup4 = kGroup3 + 34.4,
                 kLiens = kGroup4 + 40.0, kConditions = kLiens + 40.7;

// Returns base with every key of changes written over it, so a case names only the fields it
// alters; base arrives by value, so the caller's map stays as it was.
QMap<QString, QString> with(QMap<QString, QString> base, const QMap<QString, QString>& changes)
{
    for (auto it = changes.begin(); it != changes.end(); ++it) base.insert(it.key(), it.value());
    return base;
}

// Replaces the reply's title with one that fits on one line, which the band tops above assume; a
// longer title would shift every band below it.
QMap<QString, QString> shortTitle(QMap<QString, QString> r)
{
    r.insert("S3ReportTitle", "Tennessee VIN Inquiry for ACME");
    return r;
}

} // namespace

// Renders the full reply with the sample notice and checks where chosen words land, in page
// millimetres, each within 0.5 mm.
TEST_F(ReportTest, LabelsAndValuesSitAtTheirMillimetres)
{
    installSampleNotice();
    // The band constants work out to 19.0, 35.5, 52.0, 86.4, 126.4 and 167.1 mm. For example,
    // "Plate Number:" is expected at yMin 52.0 + 7.9 = 59.9.
    const TPdfPage page = render(TReportKind::Vehicle, shortTitle(FullVehicleReply()));
    // All positions are taken from page one, so a second page would mean the bands have moved.
    ASSERT_EQ(page.pages(), 1);
    struct Case {
        const char* word;
        int nth;
        double x; // expected xMin, or xMax for a right-aligned label (negative)
        double y; // expected yMin
    };
    // nth picks among repeated words, with 0 as the first: "Number:" with 3 is its fourth
    // occurrence. The footer's expected top, 279.4 - 12.7 - 6.3 + 0.7 = 261.1 mm, counts up from
    // the bottom of a 279.4 mm letter page.
    const Case cases[] = {
        {"Number:", 0, -PageX(34.7), kGroup1 + 1.3},  // "Control Number:" ends at its value column
        {"C100", 0, PageX(35.7), kGroup1 + 1.3},      // S3ReferenceNumber
        {"03/14/26", 0, PageX(139.0), kGroup1 + 1.3}, // S3RequestDate
        {"TN7736120045", 0, PageX(40.0), kGroup2 + 6.6},
        {"Number:", 3, -PageX(51.4), kGroup3 + 7.9}, // "Plate Number:"
        {"PKN9324", 0, PageX(52.9), kGroup3 + 7.9},
        {"05/31/2026", 0, PageX(138.9), kGroup3 + 7.9},
        {"State(s):", 0, -PageX(137.6), kGroup3 + 28.1},
        {"Name:", 0, -PageX(25.3), kGroup4 + 6.9},
        {"HALVERSON,", 0, PageX(31.8), kGroup4 + 6.9},
        {"Lien:", 0, -PageX(25.2), kLiens + 1.0},
        {"FOURTH", 0, PageX(110.8), kLiens + 21.2},
        {"Conditions:", 0, -PageX(25.8), kConditions + 3.3},
        {"Lum", 0, PageX(0.3), 279.4 - 12.7 - 6.3 + 0.7}, // page footer at the foot of the page
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        const TPdfWord* w = page.find(QString::fromLatin1(c.word), c.nth);
        ASSERT_NE(w, nullptr);
        // A negative x marks a right-aligned label, so its right edge is compared with the
        // positive value and its left edge is left free.
        if (c.x < 0) {
            EXPECT_NEAR(w->xMax, -c.x, 0.5);
        } else {
            EXPECT_NEAR(w->xMin, c.x, 0.5);
        }
        EXPECT_NEAR(w->yMin, c.y, 0.5);
    }
    // The title is centred across the band, the page number ends at the right margin.
    const TPdfWord* title = page.find("Tennessee");
    const TPdfWord* acme = page.find("ACME");
    ASSERT_TRUE(title && acme);
    // The midpoint between the left edge of the title's first word and the right edge of its last
    // word must be the page centre, 215.9 / 2 = 107.95 mm.
    EXPECT_NEAR((title->xMin + acme->xMax) / 2, 215.9 / 2, 0.5);
    // The page number's right edge is expected at 215.9 - 12.7 = 203.2 mm, the right margin.
    EXPECT_NEAR(page.find("1")->xMax, 215.9 - 12.7, 0.5);
}

// Each case adds its own inquiry with the changed fields, selects it and reads the text printed
// beside the label. The expected texts show that known codes are spelled out, and that code
// matching is case-sensitive: "d" prints OTHER and "blu" prints as given. Unknown colour codes
// print unchanged, while unknown fuel codes print OTHER.
TEST_F(ReportTest, VehicleTextsFollowTheirCodes)
{
    struct Case {
        QMap<QString, QString> fields;
        const char* label; // a word of the row's label
        double column;     // the value column, mm inside the margins
        const char* printed;
        // The default of 1000 mm reaches past any column, so the value is read to the end of the
        // line. The odometer case sets 100 so that the reading stops inside its own column.
        double end = 1000; // where the column ends, mm inside the margins
    };
    const Case cases[] = {
        {{{"S4MotorPower", "D"}}, "Fuel:", 138.9, "DIESEL"},
        {{{"S4MotorPower", "DSL"}}, "Fuel:", 138.9, "DIESEL"},
        {{{"S4MotorPower", "E"}}, "Fuel:", 138.9, "ELECTRIC"},
        {{{"S4MotorPower", "G"}}, "Fuel:", 138.9, "GAS"},
        {{{"S4MotorPower", "K"}}, "Fuel:", 138.9, "KEROSENE"},
        {{{"S4MotorPower", "P"}}, "Fuel:", 138.9, "PROPANE"},
        {{{"S4MotorPower", "O"}}, "Fuel:", 138.9, "OTHER"},
        {{{"S4MotorPower", "X"}}, "Fuel:", 138.9, "OTHER"},
        {{{"S4MotorPower", "d"}}, "Fuel:", 138.9, "OTHER"},
        {{{"S4MotorPower", ""}}, "Fuel:", 138.9, ""}, // no fuel code: blank
        {{{"S4VehicleColor", "BLU"}}, "Color:", 138.9, "BLUE"},
        {{{"S4VehicleColor", "DGR"}}, "Color:", 138.9, "DARK GREEN"},
        {{{"S4VehicleColor", "COL"}}, "Color:", 138.9, "MULTICOLORED"},
        {{{"S4VehicleColor", "blu"}}, "Color:", 138.9, "blu"},
        {{{"S4VehicleColor", "BLUE"}}, "Color:", 138.9, "BLUE"},
        {{{"S4VehicleColor", "IVR"}}, "Color:", 138.9, "IVR"},
        {{{"S4OdometerLastRenual", "104233"}, {"S4DealerNumber", "EXEMPT"}}, "Odometer:", 52.9, "104233 EXEMPT", 100},
        {{{"S6Amount1stLien", ""}, {"S6Amount2ndLien", ""}, {"S6Amount3rdLien", "GA"}}, "State(s):", 138.9, ",GA"},
        {{{"S6Amount1stLien", "TN"},
          {"S6Amount2ndLien", "  "},
          {"S6Amount4thLien", "AL"},
          {"S6AdditionalLiens", "MS"}},
         "State(s):",
         138.9,
         "TN,AL,MS"},
    };
    // The counter gives every case its own control number (K1, K2, and so on), so each addInquiry
    // makes a separate row and selectInquiry reaches exactly that one.
    int control = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        const QString ctl = QStringLiteral("K%1").arg(++control);
        addInquiry(with(shortTitle(FullVehicleReply()), c.fields), ctl);
        selectInquiry(ctl);
        const TPdfPage page = pdf(TReportKind::Vehicle);
        // valueOf collects the words right of the label that start between column and end, both
        // converted from inside-margin millimetres to page positions.
        EXPECT_EQ(page.valueOf(QString::fromLatin1(c.label), PageX(c.column), PageX(c.end)),
                  QString::fromLatin1(c.printed));
    }
}

TEST_F(ReportTest, BandConditions)
{
    // Only a title and a plate are set, so every band a case does not fill stays empty, and its
    // presence or absence comes from that case's fields alone.
    const QMap<QString, QString> sparse = {{"S3ReportTitle", "Tennessee Tag Inquiry for ACME"},
                                           {"S4LicenseNumber", "PKN9324"}};
    struct Case {
        const char* name;
        QMap<QString, QString> fields;
        bool notice;
        QStringList present;
        QStringList absent;
    };
    // The cases pin down these rules. The liens band depends only on the first lienholder, and a
    // first lienholder of blanks counts as missing. Each of the Conditions and Messages labels
    // needs its first entry, yet later entries still print once either first entry is present. The
    // summary shows an error, a notice, or neither.
    const Case cases[] = {
        {"later lienholders without a first one print no liens band",
         {{"S6CodeName2ndLienholder", "SECONDLIEN"}, {"S61stLine3rdLienholder", "THIRDLIEN"}},
         false,
         {},
         {"Lien:", "SECONDLIEN", "THIRDLIEN"}},
        {"a blank first lienholder counts as none", {{"S6CodeName1stLienholder", "   "}}, false, {}, {"Lien:"}},
        {"conditions without messages: empty Messages label",
         {{"S7DescCondition1", "SALVAGE"}, {"S8Message2", "SECONDMSG"}},
         false,
         {"Conditions:", "SALVAGE", "SECONDMSG"},
         {"Messages:"}},
        {"messages without conditions: empty Conditions label",
         {{"S8Message1", "STOLEN"}, {"S7DescCondition3", "THIRDCOND"}},
         false,
         {"Messages:", "STOLEN", "THIRDCOND"},
         {"Conditions:"}},
        {"no first condition and no first message: no band",
         {{"S7DescCondition2", "SECONDCOND"}, {"S8Message1", "  "}},
         false,
         {},
         {"SECONDCOND", "Conditions:", "Messages:"}},
        {"no notice and no error: no summary", {}, false, {"PKN9324", "Lum"}, {"NOTICE:"}},
        {"error without notice prints the error",
         {{"DMVErrorMessage", "RECORD LOCKED BY STATE"}},
         false,
         {"LOCKED"},
         {"NOTICE:"}},
        {"notice without error prints the notice", {}, true, {"NOTICE:", "disclosure"}, {}},
    };
    int control = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes any notice left behind by an earlier case or test; only cases with notice set
        // install it again.
        QFile::remove(QStringLiteral("TNNotice.rtf"));
        if (c.notice) installSampleNotice();
        const QString ctl = QStringLiteral("B%1").arg(++control);
        addInquiry(with(sparse, c.fields), ctl);
        selectInquiry(ctl);
        const TPdfPage page = pdf(TReportKind::Vehicle);
        // Even the sparse reply must fit on a single page in every case.
        EXPECT_EQ(page.pages(), 1);
        for (const QString& w : c.present) EXPECT_TRUE(page.contains(w)) << w.toStdString();
        for (const QString& w : c.absent) EXPECT_FALSE(page.contains(w)) << w.toStdString();
    }
}

// An error longer than one line must wrap, and the notice must then start below the wrapped text
// instead of overlapping it.
TEST_F(ReportTest, ErrorMessageWrapsAboveTheNotice)
{
    installSampleNotice();
    const QString error = QStringLiteral("THE STATE COULD NOT COMPLETE THIS INQUIRY BECAUSE THE RECORD IS UNDER REVIEW "
                                         "PLEASE CONTACT THE COUNTY CLERK OFFICE BEFORE SELLING THIS VEHICLE ENDWORD");
    const TPdfPage page = render(TReportKind::Vehicle, {{"S3ReportTitle", "T"}, {"DMVErrorMessage", error}});
    const TPdfWord* first = page.find("THE");
    const TPdfWord* last = page.find("ENDWORD");
    const TPdfWord* notice = page.find("NOTICE:");
    ASSERT_TRUE(first && last && notice);
    // The 3 mm gap separates a real second line from small differences in height between words on
    // the same line.
    EXPECT_GT(last->yMin, first->yMin + 3); // wrapped onto a second line
    // The 0.2 mm allowance lets the notice touch the bottom of the error's last line without
    // counting as overlap.
    EXPECT_GE(notice->yMin, last->yMax - 0.2); // and the notice moved down below it
    EXPECT_NEAR(first->xMin, PageX(9.3), 0.5);
}

TEST_F(ReportTest, NoticeThatCannotBeReadIsLeftOut)
{
    const QMap<QString, QString> error = {{"S3ReportTitle", "T"}, {"DMVErrorMessage", "STATEERROR"}};
    // Not rich text at all: the converter gives nothing usable.
    {
        // The file is closed when the block ends, so all its bytes are on disk before the report
        // reads it.
        QFile f(QStringLiteral("TNNotice.rtf"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Passing the length 16 keeps the leading NUL bytes; without it, QByteArray would stop at
        // the first NUL and write nothing.
        f.write(QByteArray("\x00\x01\x02 not a notice", 16));
    }
    TPdfPage page = render(TReportKind::Vehicle, {{"S3ReportTitle", "T"}});
    EXPECT_FALSE(page.contains("not"));

    // A machine without the converter behaves as one without the notice.
    installSampleNotice();
    // Points the converter at a program that does not exist; the empty string set afterwards puts
    // back the default before any check can fail, so later tests are unaffected.
    TRtfNotice::SetConverterProgram(QStringLiteral("/nonexistent/unrtf"));
    addInquiry(error, QStringLiteral("N2"));
    selectInquiry(QStringLiteral("N2"));
    page = pdf(TReportKind::Vehicle);
    TRtfNotice::SetConverterProgram(QString());
    EXPECT_TRUE(page.contains("STATEERROR"));
    EXPECT_FALSE(page.contains("NOTICE:"));
}

TEST_F(ReportTest, NoticeIsConvertedOncePerFileVersion)
{
    installSampleNotice();
    addInquiry({{"S3ReportTitle", "T"}});
    selectInquiry();
    // Conversions counts runs of the converter, so the difference from this starting value counts
    // only this test's runs.
    const int before = TRtfNotice::Conversions();
    // Three renders of an unchanged notice must run the converter once; the other two reuse its
    // result.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(pdf(TReportKind::Vehicle).contains("NOTICE:"));
    EXPECT_EQ(TRtfNotice::Conversions(), before + 1);

    // A changed notice is read again.
    QFile f(QStringLiteral("TNNotice.rtf"));
    // Rewriting the file must cause a new conversion; the new text has no "NOTICE:", which proves
    // the old result was not printed again.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("{\\rtf1\\ansi\\f0\\fs20 REVISED notice text.\\par}");
    f.close();
    const TPdfPage page = pdf(TReportKind::Vehicle);
    EXPECT_TRUE(page.contains("REVISED"));
    EXPECT_FALSE(page.contains("NOTICE:"));
    EXPECT_EQ(TRtfNotice::Conversions(), before + 2);
}

TEST_F(ReportTest, PreviousTitleStatesComeFromTheListRowOfTheSameInquiry)
{
    // Two inquiries with different lien states: A1 prints TN,GA and A2 prints AL,MS.
    addInquiry({{"S6Amount1stLien", "TN"}, {"S6Amount2ndLien", "GA"}}, QStringLiteral("A1"));
    addInquiry({{"S6Amount1stLien", "AL"}, {"S6Amount2ndLien", "MS"}}, QStringLiteral("A2"));
    // The find view is narrowed to A1, so that is the inquiry the report covers.
    dm().LumInquiryFindTbl.setFilters({{"StateCode", "TN"}, {"ControlNbr", "A1"}});
    dm().LumInquiryFindTbl.open();
    // The list shows both rows and stands on the other inquiry: its amounts
    // must not print on this report.
    dm().LumInquiryTbl.open();
    // The list is moved onto A2, so any values taken from the current list row would wrongly print
    // AL,MS.
    ASSERT_TRUE(dm().LumInquiryTbl.locate({"ControlNbr"}, {"A2"}));
    TPdfPage page = pdf(TReportKind::Vehicle);
    EXPECT_EQ(page.valueOf("State(s):", PageX(138.9)), "TN,GA");

    // On the same row, the list's values are used (an unposted change shows).
    ASSERT_TRUE(dm().LumInquiryTbl.locate({"ControlNbr"}, {"A1"}));
    // The edit is left unposted on purpose. KY can then only come from the list row's unsaved
    // buffer.
    dm().LumInquiryTbl.edit();
    dm().LumInquiryTbl.fieldByName("S6AdditionalLiens").setAsString("KY");
    page = pdf(TReportKind::Vehicle);
    // Cancelling after the render throws away the edit, so it never reaches the table.
    dm().LumInquiryTbl.cancel();
    EXPECT_EQ(page.valueOf("State(s):", PageX(138.9)), "TN,GA,KY");
}

// Message 1 prints in the left column and message 6 in the right, at 111.1 mm. The long first
// message must shrink to fit, so its last word ends before the right column begins.
TEST_F(ReportTest, LongValuesAreCondensedNotOverlapped)
{
    const QString longMessage = QStringLiteral("WWWWWWWWWW MMMMMMMMMM WWWWWWWWWW MMMMMMMMMM WWWWWWWWWW LASTWORD");
    const TPdfPage page = render(TReportKind::Vehicle, {{"S3ReportTitle", "T"},
                                                        {"S8Message1", longMessage},
                                                        {"S8Message6", "RIGHTCOLUMN"}});
    const TPdfWord* last = page.find("LASTWORD");
    const TPdfWord* right = page.find("RIGHTCOLUMN");
    ASSERT_TRUE(last && right);
    EXPECT_LT(last->xMax, right->xMin);
    EXPECT_NEAR(right->xMin, PageX(111.1), 0.5);
}

TEST_F(ReportTest, MessagesTooWideForOneLineTakeTwoInTheirColumn)
{
    // The host's messages at their full 90 characters, with blanks and as
    // one word of the widest letter.
    const QString worded =
        QStringLiteral("TITLE BRANDED SALVAGE IN KENTUCKY 03/2019 CONTACT THE ISSUING COUNTY CLERK BEFORE TRANSFER");
    ASSERT_EQ(worded.size(), 90);
    int control = 0;
    // Two 90-character messages are tried: ordinary words, and a single unbreakable word of 88 W's
    // followed by "90".
    for (const QString& message : {worded, QString(88, QLatin1Char('W')) + QStringLiteral("90")}) {
        SCOPED_TRACE(message.left(10).toStdString());
        const QString c = QStringLiteral("M%1").arg(++control);
        addInquiry(shortTitle(with(FullVehicleReply(), {{"S8Message1", message},
                                                        {"S8Message6", message},
                                                        {"S8Message2", "NEXTLEFT"},
                                                        {"S8Message7", "NEXTRIGHT"}})),
                   c);
        selectInquiry(c);
        const TPdfPage page = pdf(TReportKind::Vehicle);
        ASSERT_EQ(page.pages(), 1);
        const TPdfWord* label = page.find("Messages:");
        ASSERT_TRUE(label);
        // The Messages label must sit at 167.1 + 35.4 = 202.5 mm, the same place as with short
        // messages.
        EXPECT_NEAR(label->yMin, kConditions + 35.4, 0.5);
        const struct {
            double left, right;
            const char* next;
        } columns[] = {{PageX(32.1), PageX(111.1), "NEXTLEFT"}, {PageX(111.1), PageX(190.5), "NEXTRIGHT"}};
        for (const auto& col : columns) {
            // wrapped gathers the message's printed words whose positions fall between the column
            // edges.
            const std::vector<TPdfWord> words = page.wrapped(message, col.left, col.right);
            ASSERT_FALSE(words.empty());
            const TPdfWord* next = page.find(QString::fromLatin1(col.next));
            ASSERT_TRUE(next);
            EXPECT_NEAR(next->xMin, col.left, 0.5);
            QSet<int> lines;
            for (const TPdfWord& w : words) {
                // Doubling and rounding puts each yMin into a half-millimetre bucket, so words on
                // the same line count as one line.
                lines.insert(qRound(w.yMin * 2));
                EXPECT_GE(w.yMin, kConditions + 35.4 - 0.5) << w.text.toStdString();
                // Each word must end above the column's next message, so the two lines did not
                // push into it or overlap it.
                EXPECT_LT(w.yMax, next->yMin) << w.text.toStdString();
                EXPECT_LE(w.xMax, col.right + 0.3) << w.text.toStdString();
            }
            EXPECT_EQ(lines.size(), 2);
            if (message.startsWith(QLatin1String("WWW"))) {
                // Two lines keep the letters readable: one line squeezed a
                // message of W's to a quarter of their width (10 pt W: 3.3 mm).
                double width = 0;
                for (const TPdfWord& w : words) width += w.xMax - w.xMin;
                // The average width per letter must be above 0.4 × 3.33 = 1.33 mm. For 90 letters
                // that is about 120 mm, which only two lines of a 79 mm column can hold; one
                // squeezed line would give about 0.83 mm per letter.
                EXPECT_GT(width / message.size(), 0.4 * 3.33);
            }
        }
    }
}

TEST_F(ReportTest, LongTitleKeepsOneLineAndTheReportOnePageWithItsFooter)
{
    // The release text comes from the build's string-resource library,
    // loaded once for the run as the program does.
    static const TResHandle library = LoadResourceLibrary(QCoreApplication::applicationDirPath() + QLatin1Char('/'),
                                                          QString::fromLatin1(kResLibFileName));
    // ReleaseText reads the release through the global ResLib. It is cleared again after the
    // render so that other tests run without it.
    ResLib = library;
    ASSERT_NE(ResLib, nullptr);
    const QString release = TGlobal().ReleaseText();
    ASSERT_FALSE(release.isEmpty());

    installSampleNotice();
    // FullVehicleReply keeps its own long title here, with no shortTitle.
    const TPdfPage page = render(TReportKind::Vehicle, FullVehicleReply());
    ResLib = nullptr;
    ASSERT_EQ(page.pages(), 1); // the title does not wrap, so the summary still fits
    const TPdfWord* tennessee = page.find("Tennessee");
    const TPdfWord* motors = page.find("MOTORS");
    ASSERT_TRUE(tennessee && motors);
    EXPECT_NEAR(motors->yMin, tennessee->yMin, 0.3);
    // The title must stay inside a 94.3 mm box centred on the 190.5 mm between the margins, so its
    // left edge is at no less than 48.1 mm inside them.
    EXPECT_GE(tennessee->xMin, PageX((190.5 - 94.3) / 2) - 0.3);
    EXPECT_LE(motors->xMax, PageX((190.5 + 94.3) / 2) + 0.3);
    QStringList footer;
    QStringList pageNo;
    for (const auto& w : page.words()) {
        // Only the footer line, near 261 mm, lies below 260 mm; the other test captures the top
        // right corner, where the page label prints.
        if (w.yMin > 260) footer << w.text;
        if (w.yMin < 20 && w.xMin > 190) pageNo << w.text;
    }
    // simplified() joins the release text's internal whitespace to single spaces, the same way
    // joining the footer words with spaces does.
    EXPECT_EQ(footer.join(' '), "Lum VA Riravoz " + release.simplified());
    EXPECT_EQ(pageNo.join(' '), QStringLiteral("Page: 1"));
    EXPECT_TRUE(page.contains("NOTICE:"));
}

TEST_F(ReportTest, EmptyFindViewPrintsNothing)
{
    addInquiry({});
    // No inquiry has control number NOSUCH, so the find view opens with no rows.
    dm().LumInquiryFindTbl.setFilters({{"StateCode", "TN"}, {"ControlNbr", "NOSUCH"}});
    dm().LumInquiryFindTbl.open();
    const QString file = path("empty.pdf");
    EXPECT_FALSE(SaveInquiryReportPdf(TReportKind::Vehicle, dm(), file));
    // QFileInfo reports size 0 for a file that does not exist, so this check covers both a missing
    // file and an empty one.
    EXPECT_FALSE(QFileInfo(file).size() > 0);
}
