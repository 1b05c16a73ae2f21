/*
 * Supplies the band builders shared by the vehicle and licence reports, then builds the vehicle
 * response report from them. The constructor fills TNQuickReport in print order: header, footer,
 * then the request, title, vehicle, owner and lien bands, then the shared conditions and summary
 * bands. Several builders capture the report by reference in their handlers (page number, notice
 * box, release label), and those handlers find elements by name at print time. Print handlers on
 * single values turn codes into words: fuel, colour, the odometer with the dealer number, and
 * previous title states drawn from the list row.
 */
#include "LumTNResponseReport.h"

#include "RtfNotice.h"

#include <QTextDocument>

TTNResponseReport* TNResponseReport = nullptr;

namespace InquiryReportBands {

namespace {
QString field(const char* name) { return QString::fromLatin1(name); }
} // namespace

// Gives right-aligned bold text whose Left is the edge it ends at. The text also serves as the
// name, so two labels with the same text share a name.
TReportElement Label(const QString& text, double rightEdge, double top)
{
    TReportElement e;
    e.Name = text;
    e.Text = text;
    e.Left = rightEdge;
    e.Top = top;
    e.Align = TReportAlign::Right;
    e.Font.Bold = true;
    return e;
}

// A plain left-aligned value in the default font. Its name is kept apart from its text, so
// handlers and lookups can find it by field name.
TReportElement Value(const QString& name, const QString& text, double left, double top)
{
    TReportElement e;
    e.Name = name;
    e.Text = text;
    e.Left = left;
    e.Top = top;
    return e;
}

TReportElement Heading(const QString& text, double top)
{
    // Width stays 0, so Center centres the text across the whole band.
    TReportElement e = Label(text, 0, top);
    e.Align = TReportAlign::Center;
    return e;
}

TReportBand PageHeader(TBandedReport& report, const TInquiryRow& row)
{
    TReportBand band;
    band.Name = QStringLiteral("PageHeader");
    band.Height = 6.3;
    constexpr double titleWidth = 94.3;
    // The left edge is (190.5 - 94.3) / 2 = 48.1 mm, which centres the 94.3 mm box within the
    // usable width.
    TReportElement title = Value(field("S3ReportTitle"), row[field("S3ReportTitle")],
                                 (ReportPage::UsableWidth - titleWidth) / 2, 0);
    title.Font = {true, 11};
    title.Align = TReportAlign::Center;
    // The title never wraps: a second line would push the notice off the
    // page. A long company name sets it smaller.
    title.Width = titleWidth;
    title.Height = band.Height;
    title.OneLine = true;
    band.add(title);

    TReportElement page = Label(QString(), ReportPage::UsableWidth, 0);
    page.Name = QStringLiteral("PageNumber");
    page.Font = {true, 8};
    // The text is fetched at print time, so each page prints its own number.
    page.OnPrint = [&report](const QString&) { return report.PageNumberText(); };
    band.add(page);
    return band;
}

// textTop only places the footer texts vertically: the licence report passes 2.0 and this report
// passes 0.7.
TReportBand PageFooter(double textTop)
{
    TReportBand band;
    band.Name = QStringLiteral("PageFooter");
    band.Height = 6.3;
    band.LineOver = true;
    band.add(Value(QStringLiteral("MakerLabel"), QStringLiteral("Lum VA Riravoz"), 0.3, textTop));
    // This design text is replaced with releaseText by the handler from SetReleaseAtStart before
    // the first page.
    band.add(Value(QStringLiteral("ReleaseLabel"), QStringLiteral("Rel. 1.1A"), 27.5, textTop));
    return band;
}

TReportBand Conditions(const TInquiryRow& row, double height)
{
    TReportBand band;
    band.Name = QStringLiteral("qrbInquiry");
    band.Height = height;
    band.LineOver = true;
    // The first condition and the first message, both trimmed, decide the band. When both are
    // blank the band is cancelled, and each label prints only when its own first line has text.
    const QString condition1 = row[field("S7DescCondition1")].trimmed();
    const QString message1 = row[field("S8Message1")].trimmed();
    band.BeforePrint = [condition1, message1] { return !(condition1 + message1).isEmpty(); };

    constexpr double labelEnd = 25.8, left = 32.1, right = 111.1;
    TReportElement conditions = Label(QStringLiteral("Conditions:"), labelEnd, 3.3);
    conditions.Name = QStringLiteral("QRLabel43");
    conditions.OnPrint = [condition1](const QString& t) { return condition1.isEmpty() ? QString() : t; };
    band.add(conditions);
    TReportElement messages = Label(QStringLiteral("Messages:"), labelEnd, 35.4);
    messages.Name = QStringLiteral("QRLabel44");
    messages.OnPrint = [message1](const QString& t) { return message1.isEmpty() ? QString() : t; };
    band.add(messages);

    const double conditionTops[] = {3.3, 8.9, 15.2, 20.8, 26.8};
    const double messageTops[] = {35.4, 41.7, 47.3, 53.2, 58.9};
    // A message of the host's full 90 characters does not go into its
    // column on one line: it takes two lines rather than be squeezed.
    const auto add = [&](const QString& name, double column, double top) {
        // add returns the element stored in the band, so MaxLines is set on that stored copy
        // rather than on a temporary.
        band.add(Value(name, row[name], column, top)).MaxLines = 2;
    };
    // Each top is shared by two columns: items 1 to 5 go in the left column and items 6 to 10 in
    // the right, for conditions and for messages alike.
    for (int i = 0; i < 5; ++i) {
        add(QStringLiteral("S7DescCondition%1").arg(i + 1), left, conditionTops[i]);
        add(QStringLiteral("S7DescCondition%1").arg(i + 6), right, conditionTops[i]);
    }
    for (int i = 0; i < 5; ++i) {
        add(QStringLiteral("S8Message%1").arg(i + 1), left, messageTops[i]);
        add(QStringLiteral("S8Message%1").arg(i + 6), right, messageTops[i]);
    }
    return band;
}

TReportBand Summary(TBandedReport& report, const TInquiryRow& row, const QString& noticeFile)
{
    TReportBand band;
    band.Name = QStringLiteral("SummaryDetail");
    band.Height = 26.5;
    band.LineOver = true;
    // The report is one page: a long error message pushes the notice down,
    // and what then falls past the page's end is cut from the notice.
    band.KeepOnPage = true;
    // The notice starts 8.6 mm down, which leaves the message box 8.6 - 1.7 = 6.9 mm tall before
    // it stretches.
    constexpr double left = 9.3, boxWidth = 173.0, noticeTop = 8.6;

    const QString error = row[field("DMVErrorMessage")];
    TReportElement message = Value(field("DMVErrorMessage"), error, left, 1.7);
    message.Width = boxWidth;
    message.Height = noticeTop - 1.7; // a longer message pushes the notice down
    message.Stretch = true;
    message.Font.Bold = true;
    band.add(message);

    TReportElement notice;
    notice.Name = QStringLiteral("NoticeRichText");
    notice.Left = left;
    notice.Top = noticeTop;
    notice.Width = boxWidth;
    notice.Height = 16.2;
    band.add(notice);

    // The notice loads each time the band is about to print. The document goes to the element
    // found by name in the report, because this local band is moved into the report and its own
    // element is no longer the one printed.
    band.BeforePrint = [&report, noticeFile, error] {
        TReportElement* box = report.findElement(QStringLiteral("NoticeRichText"));
        // Any failure to read the notice only leaves the box empty.
        std::shared_ptr<const QTextDocument> doc;
        try {
            doc = TRtfNotice::Load(noticeFile);
        } catch (...) {
            doc = nullptr;
        }
        if (box) box->Document = doc;
        // The band prints when there is a notice or an error message, and it is cancelled when
        // both are missing.
        return doc != nullptr || !error.isEmpty();
    };
    return band;
}

void SetReleaseAtStart(TBandedReport& report, const QString& releaseText)
{
    // Runs when printing starts. If no element named ReleaseLabel exists, nothing changes.
    report.OnStart = [&report, releaseText] {
        if (TReportElement* label = report.findElement(QStringLiteral("ReleaseLabel"))) label->Text = releaseText;
    };
}

} // namespace InquiryReportBands

using namespace InquiryReportBands;

namespace {

QString F(const char* name) { return QString::fromLatin1(name); }

struct TRow {
    double top;
    const char* leftLabel;
    const char* leftValue;
    const char* rightLabel;
    const char* rightValue;
};

// A group of label/value rows in two columns.
void addRows(TReportBand& band, const TInquiryRow& row, std::initializer_list<TRow> rows, double leftLabelEnd,
             double leftValue, double rightLabelEnd, double rightValue)
{
    // A null label or value skips that cell, so a row can carry one column only, or a value with
    // no label.
    for (const TRow& r : rows) {
        if (r.leftLabel) band.add(Label(QString::fromLatin1(r.leftLabel), leftLabelEnd, r.top));
        if (r.leftValue) band.add(Value(F(r.leftValue), row[F(r.leftValue)], leftValue, r.top));
        if (r.rightLabel) band.add(Label(QString::fromLatin1(r.rightLabel), rightLabelEnd, r.top));
        if (r.rightValue) band.add(Value(F(r.rightValue), row[F(r.rightValue)], rightValue, r.top));
    }
}

// Returns the first element with that name. The constructor dereferences the result without a
// check, so the name must already have been added by addRows.
TReportElement* element(TReportBand& band, const char* name)
{
    for (TReportElement& e : band.Elements)
        if (e.Name == QLatin1String(name)) return &e;
    return nullptr;
}

} // namespace

QString TTNResponseReport::OdometerText(const QString& odometer, const QString& dealerNumber)
{
    // For example, "123456" and "D42" give "123456 D42". An empty dealer number still leaves a
    // trailing space.
    return odometer + QLatin1Char(' ') + dealerNumber;
}

QString TTNResponseReport::FuelText(const QString& motorPower)
{
    // Blank input returns empty before front() is read.
    if (motorPower.trimmed().isEmpty()) return {};
    // Only the first character counts, and it is case-sensitive. "GAS" and "G" both give GAS,
    // while "g" or " G" give OTHER.
    switch (motorPower.front().unicode()) {
    case 'D': return QStringLiteral("DIESEL");
    case 'E': return QStringLiteral("ELECTRIC");
    case 'G': return QStringLiteral("GAS");
    case 'K': return QStringLiteral("KEROSENE");
    case 'P': return QStringLiteral("PROPANE");
    default: return QStringLiteral("OTHER");
    }
}

QString TTNResponseReport::ColorText(const QString& color)
{
    static const QHash<QString, QString> colors = {
        {"BGE", "BEIGE"},      {"BLK", "BLACK"},     {"BLU", "BLUE"},        {"DBL", "DARK BLUE"},
        {"LBL", "LIGHT BLUE"}, {"BRZ", "BRONZE"},    {"BRO", "BROWN"},       {"CAM", "CAMOUFLAGE"},
        {"COM", "CHROME"},     {"CPR", "COPPER"},    {"CRM", "CREAM"},       {"GLD", "GOLD"},
        {"GRN", "GREEN"},      {"DGR", "DARK GREEN"}, {"LGR", "LIGHT GREEN"}, {"GRY", "GRAY"},
        {"LAV", "LAVENDER"},   {"MAR", "MAROON"},    {"ONG", "ORANGE"},      {"PNK", "PINK"},
        {"PLE", "PURPLE"},     {"RED", "RED"},       {"SIL", "SILVER"},      {"TAN", "TAN"},
        {"TPE", "TAUPE"},      {"TEA", "TEAL"},      {"TRQ", "TURQUOISE"},   {"WHI", "WHITE"},
        {"YEL", "YELLOW"},     {"MUL", "MULTICOLORED"}, {"COL", "MULTICOLORED"},
    };
    // Unknown codes print unchanged. Matching is exact, so lower-case or padded codes pass through
    // as they are.
    return colors.value(color, color);
}

QString TTNResponseReport::PrevTitleStatesText(const QString& first, const TInquiryRow& listRow)
{
    QString text = first;
    // Appends each non-blank later field, untrimmed, after a comma. For example, "TN" with a 2nd
    // value of "KY" and the rest blank gives "TN,KY".
    for (const char* f : {"S6Amount2ndLien", "S6Amount3rdLien", "S6Amount4thLien", "S6AdditionalLiens"}) {
        const QString v = listRow[F(f)];
        if (!v.trimmed().isEmpty()) text += QLatin1Char(',') + v;
    }
    return text;
}

TTNResponseReport::TTNResponseReport(const TInquiryRow& row, const TInquiryRow& listRow,
                                     const TReportContext& context)
    : m_row(row), m_listRow(listRow)
{
    TBandedReport& r = TNQuickReport;
    r.PageHeader = PageHeader(r, m_row);
    r.PageFooter = PageFooter(0.7);
    SetReleaseAtStart(r, context.ReleaseText);

    TReportBand request;
    request.Name = QStringLiteral("QRGroup1");
    request.Height = 16.5;
    request.LineUnder = true;
    // The right labels end at 138.0 and the right values start at 139.0. The third row carries
    // only the left pair.
    addRows(request, m_row,
            {{1.3, "Control Number:", "S3ReferenceNumber", "Date: ", "S3RequestDate"},
             {6.0, "Requested By:", "UserID", "Time: ", "S3Requesttime"},
             {10.3, "Request Number:", "S3Request", nullptr, nullptr}},
            34.7, 35.7, 138.0, 139.0);
    r.Bands.push_back(std::move(request));

    TReportBand title;
    title.Name = QStringLiteral("QRGroup2");
    title.Height = 16.5;
    title.LineUnder = true;
    title.add(Heading(QStringLiteral("Title Information"), 1.7));
    addRows(title, m_row,
            {{6.6, "Title Number:", "S4TitleNumber", "Title Date: ", "S4DateTitleEstablished"},
             {10.6, "Company Vehicle #:", "S4VehicleDoorsSeats", nullptr, nullptr}},
            38.4, 40.0, 138.3, 139.2);
    r.Bands.push_back(std::move(title));

    TReportBand vehicle;
    vehicle.Name = QStringLiteral("QRGroup3");
    vehicle.Height = 34.4;
    vehicle.LineUnder = true;
    vehicle.add(Heading(QStringLiteral("Vehicle Information"), 1.7));
    addRows(vehicle, m_row,
            {{7.9, "Plate Number:", "S4LicenseNumber", "Expiration Date: ", "S4ExpirationDate"},
             {12.9, "VIN:", "S4VIN", "Model Year: ", "S4VehicleModelYear"},
             {17.5, "Decal Number:", "S4SafetyInspectCode", "Fuel: ", "S4MotorPower"},
             {22.8, "Make/Model/Body:", "S4VehicleMakeBodyStyle", "Color: ", "S4VehicleColor"},
             {27.5, "Odometer:", "S4OdometerLastRenual", nullptr, "S6Amount1stLien"}},
            51.4, 52.9, 137.6, 138.9);
    vehicle.add(Label(QStringLiteral("Prev. Title State(s):"), 137.6, 28.1));
    // Elements are looked up by field name after addRows and then renamed, so any later lookup
    // must use the new names.
    TReportElement* odometer = element(vehicle, "S4OdometerLastRenual");
    odometer->Name = QStringLiteral("QRDBText53");
    // The dealer number is read once at construction, while the odometer text arrives at print
    // time.
    odometer->OnPrint = [dealer = m_row[F("S4DealerNumber")]](const QString& t) { return OdometerText(t, dealer); };
    // The odometer with a long brand text and five previous title states
    // take two lines rather than be squeezed; the band's foot leaves room.
    odometer->MaxLines = 2;
    TReportElement* fuel = element(vehicle, "S4MotorPower");
    fuel->Name = QStringLiteral("QRDBText71");
    // The static members serve directly as handlers, since each takes the printed text and returns
    // the replacement.
    fuel->OnPrint = &FuelText;
    TReportElement* color = element(vehicle, "S4VehicleColor");
    color->Name = QStringLiteral("QRDBText72");
    color->OnPrint = &ColorText;
    // The value beside "Prev. Title State(s):" starts from this field, and the list row's further
    // fields are appended to it at print time.
    TReportElement* states = element(vehicle, "S6Amount1stLien");
    states->Name = QStringLiteral("qrDBPrivTitleStates");
    states->OnPrint = [this](const QString& t) { return PrevTitleStatesText(t, m_listRow); };
    states->MaxLines = 2;
    r.Bands.push_back(std::move(vehicle));

    TReportBand owner;
    owner.Name = QStringLiteral("QRGroup4");
    owner.Height = 40.0;
    owner.add(Heading(QStringLiteral("Owner Information"), 1.7));
    // The right-column positions are passed as 0 and never used, because every row leaves the
    // right cells null.
    addRows(owner, m_row,
            {{6.9, "Name:", "S5OwnerNameAndDL", nullptr, nullptr},
             {11.2, nullptr, "S5CoOwnerNameAndDL", nullptr, nullptr},
             {15.5, "Address:", "S5OwnerStreet1", nullptr, nullptr},
             {19.8, "City State, Zip:", "S5OwnerCityStateZip", nullptr, nullptr},
             {24.1, "County:", "S4CityCounty", nullptr, nullptr},
             {28.8, nullptr, "S5OwnerAdditionLine", nullptr, nullptr},
             {32.7, nullptr, "S5OwnershipRights", nullptr, nullptr}},
            25.3, 31.8, 0, 0);
    r.Bands.push_back(std::move(owner));

    TReportBand liens;
    liens.Name = QStringLiteral("QRGroup6");
    liens.Height = 40.7;
    liens.LineOver = true;
    // The lien band prints only when S6CodeName1stLienholder is not blank after trimming. The
    // value is captured once, at construction.
    liens.BeforePrint = [first = m_row[F("S6CodeName1stLienholder")].trimmed()] { return !first.isEmpty(); };
    liens.add(Label(QStringLiteral("Lien:"), 25.2, 1.0));
    // The left column holds the first and second lienholders and the right holds the third and
    // fourth. rightTop differs from top only on the fifth row (21.2 against 21.5).
    const struct {
        double top, rightTop;
        const char *left, *right;
    } lienRows[] = {
        {1.3, 1.3, "S6CodeName1stLienholder", "S61stLine3rdLienholder"},
        {5.6, 5.6, "S62ndline1stLienholder", "S62ndLine3rdlienholder"},
        {9.6, 9.6, "S63rdline1stLienholder", "S63rdLine3rdLienholder"},
        {13.6, 13.6, "S6Date1stLien", "S6Date3rdLien"},
        {21.5, 21.2, "S6CodeName2ndLienholder", "S61stLine4thLienholder"},
        {25.5, 25.5, "S62ndLine2ndlienholder", "S62ndLine4thLienholder"},
        {29.4, 29.4, "S63rdline2ndlienholder", "S63rdline4thLienholder"},
        {33.4, 33.4, "S6Date2ndLien", "S6Date4thLien"},
    };
    for (const auto& l : lienRows) {
        liens.add(Value(F(l.left), m_row[F(l.left)], 31.8, l.top));
        liens.add(Value(F(l.right), m_row[F(l.right)], 110.8, l.rightTop));
    }
    r.Bands.push_back(std::move(liens));

    r.Bands.push_back(Conditions(m_row, 65.8));
    r.Bands.push_back(Summary(r, m_row, context.NoticeFile));
    // The global is set only after every band is built. The destructor clears it only while it
    // still points here.
    TNResponseReport = this;
}

TTNResponseReport::~TTNResponseReport()
{
    if (TNResponseReport == this) TNResponseReport = nullptr;
}
