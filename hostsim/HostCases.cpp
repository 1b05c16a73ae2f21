/*
 * Builds the hand-written named cases on top of a HostData set and describes them. One private
 * build function runs a Builder through a fixed list of vehicles, licences, staged faults and
 * logon users, and each step appends a record or fault to the data and a NamedCase to a list, in
 * the same order. addNamedCases keeps only the data changes. namedCases runs the same build once
 * on a throwaway set that holds only dealer DEMO01 and keeps the list, and namedCasesTable turns
 * that list into Markdown. Because build counts serials from the same start on every run, both
 * runs give the same VINs, title numbers and decals.
 */
#include "HostCases.h"

#include "HostRecord.h"

#include <QSet>

#include <tuple>

namespace hostsim {
namespace {

using By = NamedCase::By;

// A VIN of the named cases: "1ZNCASE0", the check digit, model year 2024,
// plant N and a six-digit serial.
QString caseVin(int serial) {
    // Eleven fixed characters and the six-digit serial make the 17 characters the check digit
    // needs; a serial above 999999 adds a seventh digit, and vinCheckDigit then returns '?' for
    // the 18-character string.
    QString v = QStringLiteral("1ZNCASE00RN%1").arg(serial, 6, 10, QLatin1Char('0'));
    // Index 8 holds the placeholder '0' until here; vinCheckDigit weights that position by zero,
    // so the digit computed over the unfinished string is the same as over the finished VIN.
    v[8] = QLatin1Char(vinCheckDigit(v));
    return v;
}

// A value as wide as its column: W, the widest letter, ending in the width.
QString wide(int width) {
    // The width is always written as two digits, so width 5 gives "WWW05" and width 12 gives ten W
    // followed by "12".
    const QString digits = QString::number(width).rightJustified(2, QLatin1Char('0'));
    // Widths 1 and 2 give only W ("W", "WW"), and width 0 gives an empty string.
    if (width <= 2)
        return QString(width, QLatin1Char('W'));
    return QString(width - 2, QLatin1Char('W')) + digits;
}

// Fills the pattern's %1 with 1 to n in turn, so numbered("L %1", 2) gives "L 1" and "L 2"; an n
// of 0 or less gives an empty list.
QStringList numbered(const QString& pattern, int n) {
    QStringList l;
    for (int i = 1; i <= n; ++i)
        l.append(pattern.arg(i));
    return l;
}

// The full vehicle takes all ten, and CONDONLY takes the first three.
const QStringList kTenConditions = {
    QStringLiteral("SALVAGE HISTORY"),      QStringLiteral("REBUILT"),
    QStringLiteral("FLOOD DAMAGE REPORTED"), QStringLiteral("ODOMETER DISCREPANCY"),
    QStringLiteral("PRIOR TAXI"),           QStringLiteral("PRIOR POLICE VEHICLE"),
    QStringLiteral("MANUFACTURER BUYBACK"), QStringLiteral("THEFT RECOVERED"),
    QStringLiteral("GRAY MARKET IMPORT"),   QStringLiteral("HAIL DAMAGE REPORTED")};

// A vehicle whose reply fills every item the vehicle report prints.
HostVehicle fullVehicle(const QString& plate, int serial) {
    HostVehicle v;
    // Every value here depends only on plate and serial, so two calls with the same serial give
    // the same VIN, title number and decal.
    v.vin = caseVin(serial);
    v.plate = plate;
    v.plateClass = QStringLiteral("PASS");
    // Serial 101 gives title number 790000101: "79" and the serial padded to seven digits.
    v.titleNumber = QStringLiteral("79%1").arg(serial, 7, 10, QLatin1Char('0'));
    v.titleDate = QStringLiteral("20190315");
    v.statusChangeDate = QStringLiteral("03/15/2019");
    v.lastRenewalDate = QStringLiteral("11/02/2025");
    v.expirationDate = QStringLiteral("20261130");
    v.make = QStringLiteral("ZEPHRA");
    v.bodyStyle = QStringLiteral("ZEPHRA SEDAN 4D");
    v.modelYear = QStringLiteral("2024");
    v.color = QStringLiteral("BLU");
    v.fuel = QStringLiteral("G");
    v.cylinders = QStringLiteral("6");
    v.weight = QStringLiteral("3600");
    v.county = QStringLiteral("DAVIDSON");
    v.odometer = QStringLiteral("45678");
    v.odometerPrevious = QStringLiteral("39012");
    v.odometerBrand = QStringLiteral("ACTUAL");
    // Serial 101 gives decal D7000101.
    v.decal = QStringLiteral("D7%1").arg(serial, 6, 10, QLatin1Char('0'));
    v.safetyInspectDate = QStringLiteral("05/01/2025");
    v.emissionsDate = QStringLiteral("05/01/2025");
    v.emissionsStatus = QStringLiteral("PASSED");
    v.ownershipRights = QStringLiteral("JOINT WITH SURVIVORSHIP");
    v.companyVehicleNumber = QStringLiteral("FLEET0042");
    v.previousTitleStates = {QStringLiteral("KY"), QStringLiteral("GA"), QStringLiteral("AL"),
                             QStringLiteral("MS"), QStringLiteral("VA")};
    // Two owners at the same address; plainVehicle keeps only the first of them.
    v.owners = {{QStringLiteral("CASTELMIR DESSA"), QStringLiteral("612345678"), QStringLiteral("02/14/1978"),
                 QStringLiteral("IND"), QStringLiteral("1200 SAMPLE ST"), QStringLiteral("UNIT 4"),
                 QStringLiteral("NASHVILLE TN 37201")},
                {QStringLiteral("CASTELMIR ORSINA"), QStringLiteral("612345679"), QStringLiteral("09/30/1980"),
                 QStringLiteral("IND"), QStringLiteral("1200 SAMPLE ST"), QStringLiteral("UNIT 4"),
                 QStringLiteral("NASHVILLE TN 37201")}};
    // Four liens, the last one released; LIENGAP copies this list and empties the first holder.
    v.liens = {{QStringLiteral("20190320"), QStringLiteral("1001 FIRST SAMPLE BANK"), QStringLiteral("PO BOX 1001"),
                QStringLiteral("NASHVILLE TN 37201"), QStringLiteral("ACTIVE")},
               {QStringLiteral("20200410"), QStringLiteral("2002 VOLUNTEER DEMO CREDIT UNION"),
                QStringLiteral("PO BOX 2002"), QStringLiteral("KNOXVILLE TN 37902"), QStringLiteral("ACTIVE")},
               {QStringLiteral("20210515"), QStringLiteral("3003 RIVERSIDE TEST FINANCE"),
                QStringLiteral("PO BOX 3003"), QStringLiteral("MEMPHIS TN 38103"), QStringLiteral("ACTIVE")},
               {QStringLiteral("20220620"), QStringLiteral("4004 HILLTOP EXAMPLE LENDING"),
                QStringLiteral("PO BOX 4004"), QStringLiteral("JACKSON TN 38301"), QStringLiteral("RELEASED")}};
    v.insuranceCode = QStringLiteral("IC4242");
    v.insuranceName = QStringLiteral("DEMO MUTUAL INSURANCE");
    v.insurancePolicy = QStringLiteral("POL-424242424");
    v.insuranceStatus = QStringLiteral("VERIFIED");
    v.conditions = kTenConditions;
    v.messages = numbered(QStringLiteral("VEHICLE MESSAGE %1 OF 10: THE HOST SENDS TEN MESSAGE LINES."), 10);
    // Values keyed by reply field name, the same names replyLayout gives, as the WIDEVEH and
    // licence cases below use them.
    v.fields = {{QStringLiteral("S5OwnerAdditionLine"), QStringLiteral("C/O HOLLIVANE FLEET SERVICES")},
                {QStringLiteral("S6LesseName"), QStringLiteral("SAMPLE LEASING CO")},
                {QStringLiteral("S6LesseAddress"), QStringLiteral("77 DEMO PIKE")},
                {QStringLiteral("S6LesseCity"), QStringLiteral("FRANKLIN TN 37064")},
                {QStringLiteral("S6LesseCounty"), QStringLiteral("WILLIAMSON")},
                {QStringLiteral("S6LesseMailCode"), QStringLiteral("37064")},
                {QStringLiteral("S6LesseNameType"), QStringLiteral("BUS")}};
    return v;
}

// A plain vehicle: one owner, no lien, nothing odd.
HostVehicle plainVehicle(const QString& plate, int serial) {
    // Starts from the full vehicle, so both share the values derived from plate and serial, then
    // strips everything that makes the full one unusual.
    HostVehicle v = fullVehicle(plate, serial);
    // Leaves only the first owner, CASTELMIR DESSA.
    v.owners.removeLast();
    v.liens.clear();
    v.previousTitleStates.clear();
    v.conditions.clear();
    v.messages.clear();
    v.fields.clear();
    v.companyVehicleNumber.clear();
    // Both the ownership rights and the cleared company vehicle number differ from the full
    // vehicle.
    v.ownershipRights = QStringLiteral("SOLE OWNER");
    return v;
}

// A licence with a valid status, a suspended commercial status, ten conditions and ten messages.
HostLicence fullLicence(const QString& number) {
    HostLicence l;
    l.number = number;
    l.name = QStringLiteral("TREVANNIC MIRETH");
    l.dob = QStringLiteral("07/04/1985");
    l.status = QStringLiteral("VAL");
    l.commercialStatus = QStringLiteral("SUS");
    l.street = QStringLiteral("88 ORCHARD LN");
    l.cityStateZip = QStringLiteral("FRANKLIN TN 37064");
    l.conditions = {QStringLiteral("CORRECTIVE LENSES"),   QStringLiteral("DAYLIGHT DRIVING ONLY"),
                    QStringLiteral("NO INTERSTATE"),       QStringLiteral("OUTSIDE MIRRORS"),
                    QStringLiteral("IGNITION INTERLOCK"),  QStringLiteral("AUTOMATIC TRANSMISSION"),
                    QStringLiteral("HEARING AID"),         QStringLiteral("NO FREEWAY DRIVING"),
                    QStringLiteral("RADIUS 25 MILES"),     QStringLiteral("MEDICAL REVIEW DUE")};
    l.messages = numbered(QStringLiteral("LICENCE MESSAGE %1 OF 10: THE HOST SENDS TEN MESSAGE LINES."), 10);
    return l;
}

HostLicence plainLicence(const QString& number, const QString& name) {
    // Same base as the full licence; only the name, the commercial status, the conditions and the
    // messages change, and the number is used as given.
    HostLicence l = fullLicence(number);
    l.name = name;
    l.commercialStatus = QStringLiteral("NF");
    l.conditions.clear();
    l.messages.clear();
    return l;
}

// The report's colour codes.
const char* const kColourCodes[] = {"BGE", "BLK", "BLU", "DBL", "LBL", "BRZ", "BRO", "CAM", "COM", "CPR", "CRM",
                                    "GLD", "GRN", "DGR", "LGR", "GRY", "LAV", "MAR", "ONG", "PNK", "PLE", "RED",
                                    "SIL", "TAN", "TPE", "TEA", "TRQ", "WHI", "YEL", "MUL", "COL"};

// The staged host statuses, with the name part of their plate.
const QList<QPair<QString, QString>> kStatuses = {
    {QStringLiteral("2"), QStringLiteral("2")},   {QStringLiteral("2R"), QStringLiteral("2R")},
    {QStringLiteral("21"), QStringLiteral("21")}, {QStringLiteral("1A"), QStringLiteral("1A")},
    {QStringLiteral("3"), QStringLiteral("3")},   {QStringLiteral("6"), QStringLiteral("6")},
    {QStringLiteral("9"), QStringLiteral("9")},   {QStringLiteral("A"), QStringLiteral("A")},
    {QStringLiteral("B"), QStringLiteral("B")},   {QString(), QStringLiteral("NONE")}};

// Appends to the data set and to the case list together, so the list's order is the order of the
// calls in build. It holds references to both, and neither may be destroyed while it is in use.
class Builder {
public:
    Builder(HostData& data, QList<NamedCase>& cases) : m_data(data), m_cases(cases) {}

    // Each vehicle gets a case by plate, plus one by VIN when asked; both carry result 1 and host
    // status "0".
    void vehicle(const HostVehicle& v, const QString& what, bool byVinToo = false) {
        m_data.vehicles.append(v);
        m_cases.append({By::Tag, v.plate, what, 1, QStringLiteral("0")});
        if (byVinToo)
            m_cases.append({By::Vin, v.vin, what, 1, QStringLiteral("0")});
    }
    void licence(const HostLicence& l, const QString& what) {
        m_data.licences.append(l);
        m_cases.append({By::Licence, l.number, what, 1, QStringLiteral("0")});
    }
    void fault(By by, const QString& value, const QString& fault, const QString& what, int result,
               const QString& status = {}) {
        // The fault is keyed by the inquired value itself. The text must parse, since the optional
        // is dereferenced without a check.
        m_data.faults.insert(value, *HostFault::parse(fault));
        // "delay=4000" sets the case's slow flag, "record=cut" its noReply flag, and any other
        // text leaves both false.
        m_cases.append({by, value, what, result, status, fault.startsWith(QLatin1String("delay=")),
                        fault.startsWith(QLatin1String("record="))});
    }
    // Stores "CMF / user / password" and the open result; it adds nothing to the data, so the user
    // must be appended to the dealer separately.
    void logon(const QString& text, const QString& what, int result) {
        m_cases.append({By::Logon, text, what, result, {}});
    }

private:
    HostData& m_data;
    QList<NamedCase>& m_cases;
};

void build(HostData& d, QList<NamedCase>& cases) {
    Builder b(d, cases);
    // Each vehicle pre-increments this, so the first one, FULLVEH, gets serial 101 and a VIN
    // ending 000101.
    int serial = 100;

    // Vehicles for every band and field of the vehicle report.
    b.vehicle(fullVehicle(QStringLiteral("FULLVEH"), ++serial),
              QStringLiteral("every item of the vehicle report: co-owner, owner addition line, ownership rights, "
                             "company vehicle number, four liens, four previous title states and additional "
                             "liens, ten conditions, ten messages"),
              true);
    {
        HostVehicle v = plainVehicle(QStringLiteral("WIDEVEH"), ++serial);
        // Every item of groups 2 and 4 to 8 as wide as its column; the dates
        // the program converts come as yyyymmdd and grow to their width.
        static const QSet<QString> kConverted = {
            QStringLiteral("S4DateTitleEstablished"), QStringLiteral("S6Date1stLien"),
            QStringLiteral("S6Date2ndLien"),          QStringLiteral("S6Date3rdLien"),
            QStringLiteral("S6Date4thLien"),          QStringLiteral("S4ExpirationDate")};
        // Group 1 and group 3 items are left alone, and so is S2PlateNumber, which keeps the plate
        // as WIDEVEH; every other item goes into fields.
        for (const ReplyItem& it : replyLayout()) {
            const QString name = QString::fromLatin1(it.field);
            if (it.group == 1 || it.group == 3 || name == QLatin1String("S2PlateNumber"))
                continue;
            // A column 8 wide gets "WWWWWW08"; the six converted date names get 20051231 whatever
            // their width.
            v.fields.insert(name, kConverted.contains(name) ? QStringLiteral("20051231") : wide(it.width));
        }
        b.vehicle(v, QStringLiteral("every reply item at the full width of its column (W..W and the width; "
                                    "converted dates 20051231; S2VIN and S4VIN 22 wide)"));
    }
    // An empty code makes the plate FUELNONE and shows "-" in the description.
    for (const auto& [code, what] :
         QList<QPair<QString, QString>>{{QStringLiteral("D"), QStringLiteral("DIESEL")},
                                        {QStringLiteral("E"), QStringLiteral("ELECTRIC")},
                                        {QStringLiteral("G"), QStringLiteral("GAS")},
                                        {QStringLiteral("K"), QStringLiteral("KEROSENE")},
                                        {QStringLiteral("P"), QStringLiteral("PROPANE")},
                                        {QStringLiteral("X"), QStringLiteral("another letter: OTHER")},
                                        {QString(), QStringLiteral("empty")}}) {
        HostVehicle v = plainVehicle(QStringLiteral("FUEL") + (code.isEmpty() ? QStringLiteral("NONE") : code),
                                     ++serial);
        v.fuel = code;
        b.vehicle(v, QStringLiteral("fuel code %1 (%2)").arg(code.isEmpty() ? QStringLiteral("-") : code, what));
    }
    // One vehicle per colour code, with plate COLOR and the code, e.g. COLORBLU; the 31 codes give
    // 31 cases in table order.
    for (const char* code : kColourCodes) {
        HostVehicle v =
            plainVehicle(QStringLiteral("COLOR") + QLatin1String(code), ++serial);
        v.color = QLatin1String(code);
        b.vehicle(v, QStringLiteral("colour code %1").arg(QLatin1String(code)));
    }
    // COLORBLUE is a plate of its own, separate from COLORBLU of the loop above.
    for (const auto& [plate, colour, what] :
         QList<std::tuple<QString, QString, QString>>{
             {QStringLiteral("COLORLOW"), QStringLiteral("blu"), QStringLiteral("colour code in lower case (blu)")},
             {QStringLiteral("COLORBLUE"), QStringLiteral("BLUE"), QStringLiteral("colour spelled out (BLUE)")},
             {QStringLiteral("COLORUNK"), QStringLiteral("ZZZ"), QStringLiteral("unknown colour code (ZZZ)")}}) {
        HostVehicle v = plainVehicle(plate, ++serial);
        v.color = colour;
        b.vehicle(v, what);
    }
    // The same date in three layouts: yyyymmdd, mm/dd/yyyy and six digits.
    for (const auto& [plate, date] :
         QList<QPair<QString, QString>>{{QStringLiteral("EXPDATE8"), QStringLiteral("20051231")},
                                        {QStringLiteral("EXPSLASH"), QStringLiteral("12/31/2005")},
                                        {QStringLiteral("EXPSHORT"), QStringLiteral("051231")}}) {
        HostVehicle v = plainVehicle(plate, ++serial);
        v.expirationDate = date;
        b.vehicle(v, QStringLiteral("expiration date %1").arg(date));
    }
    {
        HostVehicle v = plainVehicle(QStringLiteral("ODOEXEMPT"), ++serial);
        // Odometer 0 with an empty previous reading; hostDataToJson leaves the empty reading out
        // of the JSON.
        v.odometer = QStringLiteral("0");
        v.odometerPrevious.clear();
        v.odometerBrand = QStringLiteral("EXEMPT");
        b.vehicle(v, QStringLiteral("odometer 0 EXEMPT"));
    }
    {
        HostVehicle v = plainVehicle(QStringLiteral("PREVGAP"), ++serial);
        // Two empty entries come before GA, and list entries are written to JSON even when empty,
        // unlike text members.
        v.previousTitleStates = {QString(), QString(), QStringLiteral("GA")};
        b.vehicle(v, QStringLiteral("first previous title state empty, the third GA"));
    }
    {
        // Pre-increments once: the full vehicle only supplies liens, and the plain one reuses its
        // serial, so both share one VIN.
        HostVehicle full = fullVehicle(QStringLiteral("LIENGAP"), ++serial);
        HostVehicle v = plainVehicle(full.plate, serial);
        v.liens = full.liens;
        // Only the first lien's holder lines are emptied; its date and status stay.
        v.liens[0].holder.clear();
        v.liens[0].line2.clear();
        v.liens[0].line3.clear();
        b.vehicle(v, QStringLiteral("no first lienholder, the other three filled"));
    }
    {
        HostVehicle v = plainVehicle(QStringLiteral("CONDONLY"), ++serial);
        v.conditions = kTenConditions.mid(0, 3);
        b.vehicle(v, QStringLiteral("three conditions, no message"));
    }
    {
        HostVehicle v = plainVehicle(QStringLiteral("MSGONLY"), ++serial);
        v.messages = numbered(QStringLiteral("VEHICLE MESSAGE %1 OF 2."), 2);
        b.vehicle(v, QStringLiteral("two messages, no condition"));
    }
    {
        HostVehicle v = plainVehicle(QStringLiteral("OWNERDL"), ++serial);
        // Name and number match licence 7000000001, which is added below, so the owner's licence
        // can be inquired from this vehicle.
        v.owners[0].name = QStringLiteral("TREVANNIC MIRETH");
        v.owners[0].dlNumber = QStringLiteral("7000000001");
        b.vehicle(v, QStringLiteral("the owner's licence number 7000000001 is an inquirable licence"));
    }

    // Licences for the driver licence report.
    b.licence(plainLicence(QStringLiteral("7000000001"), QStringLiteral("TREVANNIC MIRETH")),
              QStringLiteral("name and number (NAME:NUMBER), statuses VAL and NF; the owner of OWNERDL"));
    {
        HostLicence l = plainLicence(QStringLiteral("7000000002"), QStringLiteral("DUNHOLLOW KALISE"));
        // The fields entry replaces S5OwnerNameAndDL with a value that is not in the NAME:NUMBER
        // form; this case and the next two try a missing number, a missing colon and a second
        // colon.
        l.fields.insert(QStringLiteral("S5OwnerNameAndDL"), QStringLiteral("DUNHOLLOW KALISE:"));
        b.licence(l, QStringLiteral("name ending in a colon, no number after it"));
    }
    {
        HostLicence l = plainLicence(QStringLiteral("7000000003"), QStringLiteral("EVERSTANE IVRIN"));
        l.fields.insert(QStringLiteral("S5OwnerNameAndDL"), QStringLiteral("EVERSTANE IVRIN 7000000003"));
        b.licence(l, QStringLiteral("name and number without a colon"));
    }
    {
        HostLicence l = plainLicence(QStringLiteral("7000000004"), QStringLiteral("FALKREN NOVAL"));
        l.fields.insert(QStringLiteral("S5OwnerNameAndDL"), QStringLiteral("FALKREN NOVAL:7000000004:B"));
        b.licence(l, QStringLiteral("two colons (FALKREN NOVAL:7000000004:B)"));
    }
    // Four licences with the same name, differing only in their two status codes.
    for (const auto& [number, status, commercial, what] : QList<std::tuple<QString, QString, QString, QString>>{
             {QStringLiteral("7000000005"), QStringLiteral("SUS"), QStringLiteral("REV"),
              QStringLiteral("known status codes SUS and REV")},
             {QStringLiteral("7000000006"), QStringLiteral("ZZZ"), QStringLiteral("XX"),
              QStringLiteral("unknown status codes ZZZ and XX")},
             {QStringLiteral("7000000007"), QString(), QString(), QStringLiteral("empty status codes")},
             {QStringLiteral("7000000008"), QStringLiteral("val"), QStringLiteral("sus"),
              QStringLiteral("status codes in lower case (val, sus)")}}) {
        HostLicence l = plainLicence(number, QStringLiteral("GRAYMOOR SELWIN"));
        l.status = status;
        l.commercialStatus = commercial;
        b.licence(l, what);
    }
    // fullLicence keeps commercial status SUS and its ten conditions and messages.
    b.licence(fullLicence(QStringLiteral("7000000009")), QStringLiteral("ten conditions and ten messages"));
    {
        // The name is empty, and every group 5, 7 and 8 item except the S5Resid ones is widened to
        // its column.
        HostLicence l = plainLicence(QStringLiteral("7000000010"), QString());
        for (const ReplyItem& it : replyLayout()) {
            const QString name = QString::fromLatin1(it.field);
            if ((it.group == 5 || it.group == 7 || it.group == 8) && !name.startsWith(QLatin1String("S5Resid")))
                l.fields.insert(name, wide(it.width));
        }
        // These run after the loop, so fixed status codes replace the widened values of the two
        // owner types.
        l.fields.insert(QStringLiteral("S5FirstOwnerType"), QStringLiteral("VAL"));
        l.fields.insert(QStringLiteral("S5SecondOwnerType"), QStringLiteral("SUS"));
        // wide(49) is 47 W and "49", then a colon and the licence's own number.
        l.fields.insert(QStringLiteral("S5OwnerNameAndDL"), wide(49) + QStringLiteral(":7000000010"));
        l.fields.insert(QStringLiteral("S2Name"), wide(45));
        b.licence(l, QStringLiteral("every item at the full width of its column"));
    }

    // Staged failures on real vehicles and licences: by plate, by VIN and by
    // licence number. The reply carries the vehicle or licence unless the
    // status is 2 or A.
    int licenceNo = 0;
    // Each failure makes its own full vehicle, FAIL plus the name, and a full licence numbered
    // 80000000NN, and stages one fault under all three values. The three cases come in a row with
    // one description, which namedCasesTable folds into one row.
    auto failures = [&](const QString& name, const QString& fault, const QString& what, int result,
                        const QString& status) {
        HostVehicle v = fullVehicle(QStringLiteral("FAIL") + name, ++serial);
        d.vehicles.append(v);
        // The 19 calls below give numbers 8000000001 to 8000000019.
        const QString number = QStringLiteral("80000000%1").arg(++licenceNo, 2, 10, QLatin1Char('0'));
        d.licences.append(fullLicence(number));
        b.fault(By::Tag, v.plate, fault, what, result, status);
        b.fault(By::Vin, v.vin, fault, what, result, status);
        b.fault(By::Licence, number, fault, what, result, status);
    };
    for (const auto& [status, name] : kStatuses) {
        // Status 2 and A are described as groups 1 to 3 only; this flag changes only the wording,
        // and the staged fault is the same.
        const bool withData = status != QLatin1String("2") && status != QLatin1String("A");
        // The empty status gives plate FAILNONE and fault text "status=" with nothing after the
        // '='.
        failures(name, QStringLiteral("status=") + status,
                 QStringLiteral("host status %1, %2")
                     .arg(status.isEmpty() ? QStringLiteral("empty") : status,
                          withData ? QStringLiteral("with the full reply") : QStringLiteral("groups 1 to 3 only")),
                 1, status);
    }
    // Result 2 with no status; the message text is what the host sends instead of a reply.
    failures(QStringLiteral("MSG"), QStringLiteral("message=THE STATE FILE IS CLOSED FOR MAINTENANCE. INQUIRE AGAIN LATER."),
             QStringLiteral("a host message instead of a reply"), 2, {});
    // The only case whose slow flag is set, because its text starts with "delay=".
    failures(QStringLiteral("SLOW"), QStringLiteral("delay=4000"),
             QStringLiteral("the full reply 4 s late (time to press Cancel)"), 1, QStringLiteral("0"));
    // Result 6 and no status for a connection cut mid-reply.
    failures(QStringLiteral("DROP"), QStringLiteral("drop"),
             QStringLiteral("the connection is cut in the middle of the reply"), 6, {});
    // Records that come back as replies but answer nothing.
    for (const auto& [name, fault, what] : QList<std::tuple<QString, QString, QString>>{
             {QStringLiteral("GARB"), QStringLiteral("garbage"), QStringLiteral("4,000 random bytes")},
             {QStringLiteral("SEPS"), QStringLiteral("separators"),
              QStringLiteral("separators only, laid out as a reply with every item empty")},
             {QStringLiteral("OTHER"), QStringLiteral("other"),
              QStringLiteral("the reply to another request (another vehicle, control number OTHER)")},
             {QStringLiteral("ECHO"), QStringLiteral("echo"),
              QStringLiteral("the reply, but group 3 carries another request back")},
             {QStringLiteral("CUT"), QStringLiteral("cut"), QStringLiteral("the first half of the reply, no end mark")},
             {QStringLiteral("FIELD"), QStringLiteral("unreadable"),
              QStringLiteral("the reply, but its processing date and time do not read (99999999, ABCDEF)")}}) {
        // Each "record=" text sets noReply, so the table shows (no reply) in the status column.
        failures(name, QStringLiteral("record=") + fault, what, 1, {});
    }

    // Results of the library itself.
    for (const auto& [rc, what] : QList<QPair<int, QString>>{
             {3, QStringLiteral("result 3, user aborted")},
             {5, QStringLiteral("result 5, transmit error")},
             {9, QStringLiteral("result 9, a code the program does not expect")},
             {131, QStringLiteral("result 131, 3 with the highest bit set")},
             {128, QStringLiteral("result 128, the highest bit alone")}}) {
        // Staged by plate only, on values such as RESULT3 with no vehicle behind them;
        // HostFault::parse rejects result 1 and 2, so only other codes can be staged here.
        b.fault(By::Tag, QStringLiteral("RESULT%1").arg(rc), QStringLiteral("result=%1").arg(rc), what, rc);
    }

    // Logons that stage what happens after them.
    for (HostDealer& dealer : d.dealers) {
        // Only DEMO01 gets the two staged users and the logon cases; a set without that dealer
        // gets neither, and namedCases supplies one so its list always holds both.
        if (dealer.cmf != QLatin1String("DEMO01"))
            continue;
        // The two flags are openRefused and messagesEveryLogon, in the order parseHostData fills
        // them.
        dealer.users.append({QStringLiteral("NOOPEN"), QStringLiteral("NOOPEN1"), true, false});
        dealer.users.append({QStringLiteral("MSGAGAIN"), QStringLiteral("MSGAGN1"), false, true});
        b.logon(QStringLiteral("DEMO01 / NOOPEN / NOOPEN1"),
                QStringLiteral("logon accepted, every host session refused: NexaLumHostOpen gives 4"), 4);
        b.logon(QStringLiteral("DEMO01 / MSGAGAIN / MSGAGN1"),
                QStringLiteral("the dealer's two host messages come at every logon, not once"), 0);
    }
}

} // namespace

// The case list built here is dropped on return; only the records, faults and users added to data
// remain.
void addNamedCases(HostData& data) {
    QList<NamedCase> cases;
    build(data, cases);
}

const QList<NamedCase>& namedCases() {
    // Built once, on first use, from a set holding only a DEMO01 dealer. The list matches what
    // addNamedCases adds because build numbers serials the same way on every run, and the records
    // themselves are dropped with d.
    static const QList<NamedCase> cases = [] {
        HostData d;
        HostDealer demo;
        demo.cmf = QStringLiteral("DEMO01");
        d.dealers.append(demo);
        QList<NamedCase> l;
        build(d, l);
        return l;
    }();
    return cases;
}

QString namedCasesTable() {
    // One row per case; a case staged by plate, VIN and licence number alike
    // shows its three values on one row.
    QString out = QStringLiteral("| tag | VIN | licence | what it shows | result | status |\n"
                                 "|---|---|---|---|---|---|\n");
    const QList<NamedCase>& all = namedCases();
    // i jumps to j, the first case not folded into the current row.
    for (qsizetype i = 0; i < all.size();) {
        // Indexed by int(By): Vin 0, Tag 1, Licence 2; Logon is 3 and would fall outside, so the
        // loop below stops at logon cases.
        QString values[3];
        const NamedCase& c = all.at(i);
        qsizetype j = i;
        // Cases in a row with the same description share one row, e.g. the three FAIL2 cases fill
        // the tag, VIN and licence columns. A non-logon case matches itself, so j passes i.
        for (; j < all.size() && all.at(j).what == c.what && all.at(j).by != By::Logon; ++j)
            values[int(all.at(j).by)] = QStringLiteral("`%1`").arg(all.at(j).value);
        QString result = QString::number(c.result);
        // A logon case starts with j equal to i, takes the tag column and gets a row of its own.
        if (c.by == By::Logon) {
            values[int(By::Tag)] = QStringLiteral("logon `%1`").arg(c.value);
            result = QStringLiteral("open %1").arg(c.result);
            // Moves past the logon case, since the grouping loop above did not.
            j = i + 1;
        }
        QString status;
        // Status is shown only for send result 1: record faults show (no reply), an empty status
        // shows (empty), and any other status appears in backticks.
        if (c.by != By::Logon && c.result == 1)
            status = c.noReply           ? QStringLiteral("(no reply)")
                     : c.status.isEmpty() ? QStringLiteral("(empty)")
                                          : QStringLiteral("`%1`").arg(c.status);
        out += QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 |\n")
                   .arg(values[int(By::Tag)], values[int(By::Vin)], values[int(By::Licence)], c.what, result,
                        status);
        i = j;
    }
    return out;
}

} // namespace hostsim
