// The driver licence status report, read back from the PDF it produces.
#include "ReportFixture.h"

namespace {
// The page positions used below: 12.7 + 6.3 puts the request band's first line at 19.0, and 19.0 +
// 16.5 puts the driver section heading at 35.5.
constexpr double kGroup1 = 12.7 + 6.3, kDriver = kGroup1 + 16.5;
// Right edge of the right-aligned labels (Name:, License:, Status:) and left edge of the values
// printed after them.
constexpr double kLabelEnd = 53.2, kValue = 55.6;

// Builds a complete DLN reply row, so each test names only the fields it changes.
QMap<QString, QString> dlReply(const QMap<QString, QString>& changes = {})
{
    QMap<QString, QString> r = {
        {"DisplayType", "DLN"},
        {"S3ReportTitle", "Tennessee Driver License Status for ACME"},
        {"S3ReferenceNumber", "D200"},
        {"S3RequestDate", "03/14/26"},
        {"S3RequestTime", "10:42 AM"},
        {"S3Request", "834464478"},
        {"S5OwnerNameAndDL", "QUILLEN, ROSA M:834464478"},
        {"S5FirstOwnerDOB", "07/04/1988"},
        {"S5FirstOwnerType", "VAL"},
        {"S5SecondOwnerType", "SUS"},
    };
    // QMap::insert replaces an existing key, so a change overrides the default; an empty value
    // still overrides, which is how an empty S5OwnerNameAndDL is tested.
    for (auto it = changes.begin(); it != changes.end(); ++it) r.insert(it.key(), it.value());
    return r;
}
} // namespace

TEST_F(ReportTest, DriverLicenceLayout)
{
    installSampleNotice();
    const TPdfPage page = render(TReportKind::DriverLicence, dlReply({{"S7DescCondition1", "RESTRICTED B"}}));
    ASSERT_EQ(page.pages(), 1);
    struct Case {
        const char* word;
        int nth;
        double x; // xMin, or xMax (negative) of a right-aligned label
        double y;
    };
    // Worked example: "Name:" must end at PageX(53.2) with its top at 35.5 + 6.9 = 42.4, and "Lum"
    // must start at PageX(0.3) with its top at 279.4 - 12.7 - 6.3 + 2.0 = 262.4.
    const Case cases[] = {
        {"Time:", 0, 0, kGroup1 + 1.3},
        {"10:42", 0, PageX(139.2), kGroup1 + 1.3},
        {"Date:", 0, -PageX(34.7), kGroup1 + 5.6},
        {"CLERK", 0, PageX(139.2), kGroup1 + 5.6}, // Requested By
        {"Information", 0, 0, kDriver + 0.3},
        {"Name:", 0, -PageX(kLabelEnd), kDriver + 6.9},
        {"QUILLEN,", 0, PageX(kValue), kDriver + 6.9},
        {"License:", 0, -PageX(kLabelEnd), kDriver + 13.6},
        {"Status:", 1, -PageX(kLabelEnd), kDriver + 33.4}, // Commercial Status:
        {"Conditions:", 0, -PageX(25.8), kDriver + 131.6 + 3.3},
        {"Lum", 0, PageX(0.3), 279.4 - 12.7 - 6.3 + 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        // nth picks the occurrence, so "Status:" with nth 1 is the second one on the page, the
        // commercial status line.
        const TPdfWord* w = page.find(QString::fromLatin1(c.word), c.nth);
        // ASSERT ends the test on a missing word, so w is never dereferenced as null below.
        ASSERT_NE(w, nullptr);
        // The sign of x chooses the edge: negative checks the right edge of a right-aligned label,
        // positive checks the left edge, and zero leaves x unchecked while y is still checked.
        if (c.x < 0) {
            EXPECT_NEAR(w->xMax, -c.x, 0.5);
        } else if (c.x > 0) {
            EXPECT_NEAR(w->xMin, c.x, 0.5);
        }
        EXPECT_NEAR(w->yMin, c.y, 0.5);
    }
    // Bands of the vehicle report are not part of it.
    EXPECT_FALSE(page.contains("Vehicle"));
    EXPECT_FALSE(page.contains("Title"));
    // The status table is open only while the report exists.
    EXPECT_FALSE(dm().LumDLNStatusTbl.isOpen());
}

TEST_F(ReportTest, DriverNameLicenceAndStatusTexts)
{
    struct Case {
        QMap<QString, QString> fields;
        const char* name;
        const char* licence;
        const char* nonCommercial;
        const char* commercial;
    };
    // The owner field splits at its first colon only, so "DOE, J:12:34" gives licence "12:34", and
    // a value without a colon is all licence. Codes VAL, SUS and NF map to texts; any other code,
    // including lower-case "val" and an empty code, prints "UNKNOWN STATUS -" followed by the
    // code.
    const Case cases[] = {
        {{}, "QUILLEN, ROSA M", "834464478", "Valid", "Suspended"},
        {{{"S5OwnerNameAndDL", "QUILLEN, ROSA M:"}}, "QUILLEN, ROSA M", "", "Valid", "Suspended"},
        {{{"S5OwnerNameAndDL", "834464478"}}, "", "834464478", "Valid", "Suspended"},
        {{{"S5OwnerNameAndDL", "DOE, J:12:34"}}, "DOE, J", "12:34", "Valid", "Suspended"},
        {{{"S5OwnerNameAndDL", ""}}, "", "", "Valid", "Suspended"},
        {{{"S5FirstOwnerType", "val"}, {"S5SecondOwnerType", "XYZ"}},
         "QUILLEN, ROSA M",
         "834464478",
         "UNKNOWN STATUS - val",
         "UNKNOWN STATUS - XYZ"},
        {{{"S5FirstOwnerType", ""}, {"S5SecondOwnerType", "NF"}},
         "QUILLEN, ROSA M",
         "834464478",
         "UNKNOWN STATUS -",
         "No Record Found"},
        {{{"S5FirstOwnerType", "VA"}}, "QUILLEN, ROSA M", "834464478", "UNKNOWN STATUS - VA", "Suspended"},
    };
    // Each case adds its own inquiry under a fresh control number, L1 to L8, and selects it before
    // rendering.
    int control = 0;
    for (const Case& c : cases) {
        const QString ctl = QStringLiteral("L%1").arg(++control);
        SCOPED_TRACE(ctl.toStdString());
        addInquiry(dlReply(c.fields), ctl);
        selectInquiry(ctl);
        const TPdfPage page = pdf(TReportKind::DriverLicence);
        EXPECT_EQ(page.valueOf("Name:", PageX(kValue)), QString::fromLatin1(c.name));
        EXPECT_EQ(page.valueOf("License:", PageX(kValue)), QString::fromLatin1(c.licence));
        // The last argument picks the first "Status:" label (non-commercial) or the second
        // (commercial).
        EXPECT_EQ(page.valueOf("Status:", PageX(kValue), 1000, 0), QString::fromLatin1(c.nonCommercial));
        EXPECT_EQ(page.valueOf("Status:", PageX(kValue), 1000, 1), QString::fromLatin1(c.commercial));
    }
}

TEST_F(ReportTest, ReportKindFollowsTheDisplayType)
{
    EXPECT_EQ(ReportKindFor("DLN"), TReportKind::DriverLicence);
    // Only the exact upper-case "DLN" selects the licence report; anything else, including empty
    // and lower case, falls back to the vehicle report.
    for (const char* kind : {"VIN", "LIC", "", "dln"}) EXPECT_EQ(ReportKindFor(kind), TReportKind::Vehicle) << kind;
}
