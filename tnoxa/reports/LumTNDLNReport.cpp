/*
 * Builds the driver licence status report. The constructor opens the status table, caches its code
 * and description pairs, and then fills TNQuickReport in print order: the shared header and
 * footer, a request band, a driver band, and the shared conditions and summary bands. At print
 * time, m_dlNumber carries the licence number from the name value's handler to the licence value's
 * handler. Status codes become descriptions through the cached pairs, so printing never reads the
 * table.
 */
#include "LumTNDLNReport.h"

#include <TableDb.h>

TTNDLNReport* TNDLNReport = nullptr;

using namespace InquiryReportBands;

namespace {
QString F(const char* name) { return QString::fromLatin1(name); }
} // namespace

std::pair<QString, QString> TTNDLNReport::SplitNameAndLicence(const QString& value)
{
    const qsizetype colon = value.indexOf(QLatin1Char(':')); // -1 when there is none
    // With no colon, colon is -1 and mid(0) returns the whole value. For example, "SMITH JOHN:123"
    // gives "SMITH JOHN" and "123", "SMITH:" gives "SMITH" and " ", and "123" gives an empty name
    // and "123".
    QString licence = value.mid(colon + 1);
    if (licence.isEmpty()) licence = QStringLiteral(" ");
    return {colon < 0 ? QString() : value.left(colon), licence};
}

QString TTNDLNReport::ConvertDLNStatus(const QString& code) const
{
    // This is a linear scan over the cached pairs. When a code appears more than once, the
    // earliest row in table order wins.
    for (const auto& [c, description] : m_statuses)
        if (c == code) return description;
    return QStringLiteral("UNKNOWN STATUS - ") + code;
}

TTNDLNReport::TTNDLNReport(const TInquiryRow& row, tabledb::Table& statusTable, const TReportContext& context)
    : m_row(row), m_statusTable(statusTable)
{
    // FormCreate: the status table is open while the report exists.
    m_statusTable.open();
    // The column indexes are resolved once, so the loop below reads each row by position.
    const int code = m_statusTable.fieldByName(F("Code")).index();
    const int description = m_statusTable.fieldByName(F("Description")).index();
    // Reads every row into m_statuses. An empty table makes every code print as unknown.
    for (m_statusTable.first(); !m_statusTable.eof(); m_statusTable.next())
        m_statuses.emplace_back(m_statusTable.field(code).asString(), m_statusTable.field(description).asString());

    TBandedReport& r = TNQuickReport;
    r.PageHeader = PageHeader(r, m_row);
    r.PageFooter = PageFooter(2.0);
    SetReleaseAtStart(r, context.ReleaseText);

    TReportBand request;
    request.Name = QStringLiteral("QRGroup1");
    request.Height = 16.5;
    request.LineUnder = true;
    const auto add = [&](TReportBand& band, const char* label, double labelEnd, const char* fieldName,
                         double valueLeft, double top) {
        band.add(Label(QString::fromLatin1(label), labelEnd, top));
        band.add(Value(F(fieldName), m_row[F(fieldName)], valueLeft, top));
    };
    add(request, "Control Number:", 34.7, "S3ReferenceNumber", 35.7, 1.3);
    add(request, "Time: ", 138.0, "S3Requesttime", 139.2, 1.3);
    add(request, "Date:", 34.7, "S3RequestDate", 35.7, 5.6);
    add(request, "Requested By: ", 138.0, "UserID", 139.2, 5.6);
    add(request, "Request Number:", 34.7, "S3Request", 35.7, 10.3);
    r.Bands.push_back(std::move(request));

    TReportBand driver;
    driver.Name = QStringLiteral("QRGroup4");
    driver.Height = 131.6;
    driver.add(Heading(QStringLiteral("Driver Information"), 0.3));
    constexpr double labelEnd = 53.2, valueLeft = 55.6;
    // The name prints first and hands the licence number to the label below it.
    driver.add(Label(QStringLiteral("Name:"), labelEnd, 6.9));
    TReportElement name = Value(QStringLiteral("QRDBText73"), m_row[F("S5OwnerNameAndDL")], valueLeft, 6.9);
    name.OnPrint = [this](const QString& t) {
        auto [person, licence] = SplitNameAndLicence(t);
        m_dlNumber = licence;
        return person;
    };
    driver.add(name);
    driver.add(Label(QStringLiteral("Drivers License:"), labelEnd, 13.6));
    TReportElement dl = Value(QStringLiteral("DLNumber"), QStringLiteral("DLNumber"), valueLeft, 13.6);
    // The sentinel "DLNumber" survives only when the name handler has not run, and then the
    // licence prints blank instead of the design text.
    dl.OnPrint = [this](const QString&) { return m_dlNumber == QLatin1String("DLNumber") ? QString() : m_dlNumber; };
    driver.add(dl);
    add(driver, "DOB:", labelEnd, "S5FirstOwnerDOB", valueLeft, 20.2);
    driver.add(Label(QStringLiteral("Non-Commercial Status:"), labelEnd, 26.8));
    TReportElement nonCommercial =
        Value(QStringLiteral("QRDBText7"), m_row[F("S5FirstOwnerType")], valueLeft, 26.8);
    // Both status values print as descriptions. A code with no status row prints as "UNKNOWN
    // STATUS - " followed by the code.
    nonCommercial.OnPrint = [this](const QString& t) { return ConvertDLNStatus(t); };
    driver.add(nonCommercial);
    driver.add(Label(QStringLiteral("Commercial Status:"), labelEnd, 33.4));
    TReportElement commercial = Value(QStringLiteral("QRDBText8"), m_row[F("S5SecondOwnerType")], valueLeft, 33.4);
    commercial.OnPrint = [this](const QString& t) { return ConvertDLNStatus(t); };
    driver.add(commercial);
    r.Bands.push_back(std::move(driver));

    r.Bands.push_back(Conditions(m_row, 65.2));
    r.Bands.push_back(Summary(r, m_row, context.NoticeFile));
    // The global is set only after every band is built. The destructor clears it only while it
    // still points at this report.
    TNDLNReport = this;
}

TTNDLNReport::~TTNDLNReport()
{
    // FormClose: the status table closes with the report.
    m_statusTable.close();
    if (TNDLNReport == this) TNDLNReport = nullptr;
}
