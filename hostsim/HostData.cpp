/*
 * Holds the simulator's data set: reading and writing it as JSON, parsing fault texts, computing
 * VIN check digits, loading the licence status table and generating a seeded demo set.
 * parseHostData and hostDataToJson share the TextMembers tables, so each plain text member uses
 * one JSON key in both directions; empty values are left out on write and read back as empty.
 * generateDemoData draws every generated value from one xorshift generator in a fixed order,
 * stages faults by plate and then hands the set to addNamedCases. Faults are kept as parsed
 * HostFault values and written back through toText.
 */
#include "HostData.h"

#include "HostCases.h"

#include <QDate>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <utility>

// Q_INIT_RESOURCE has to be used outside any namespace, so this file-level function wraps it; it
// registers the hostsim resources that licenceStatusCodes reads.
static void initHostResources() {
    Q_INIT_RESOURCE(hostsim);
}

namespace hostsim {
namespace {

// A list of JSON keys, each paired with a pointer to a QString member of T; one list serves both
// readText and writeText.
template <class T> using TextMembers = std::initializer_list<std::pair<const char*, QString T::*>>;

const TextMembers<HostOwner> kOwnerText = {{"name", &HostOwner::name},
                                           {"dlNumber", &HostOwner::dlNumber},
                                           {"dob", &HostOwner::dob},
                                           {"type", &HostOwner::type},
                                           {"street1", &HostOwner::street1},
                                           {"street2", &HostOwner::street2},
                                           {"cityStateZip", &HostOwner::cityStateZip}};

const TextMembers<HostLien> kLienText = {{"date", &HostLien::date},
                                         {"holder", &HostLien::holder},
                                         {"line2", &HostLien::line2},
                                         {"line3", &HostLien::line3},
                                         {"status", &HostLien::status}};

const TextMembers<HostVehicle> kVehicleText = {{"vin", &HostVehicle::vin},
                                               {"plate", &HostVehicle::plate},
                                               {"plateClass", &HostVehicle::plateClass},
                                               {"titleNumber", &HostVehicle::titleNumber},
                                               {"titleDate", &HostVehicle::titleDate},
                                               {"statusChangeDate", &HostVehicle::statusChangeDate},
                                               {"lastRenewalDate", &HostVehicle::lastRenewalDate},
                                               {"expirationDate", &HostVehicle::expirationDate},
                                               {"make", &HostVehicle::make},
                                               {"bodyStyle", &HostVehicle::bodyStyle},
                                               {"modelYear", &HostVehicle::modelYear},
                                               {"color", &HostVehicle::color},
                                               {"fuel", &HostVehicle::fuel},
                                               {"cylinders", &HostVehicle::cylinders},
                                               {"weight", &HostVehicle::weight},
                                               {"county", &HostVehicle::county},
                                               {"odometer", &HostVehicle::odometer},
                                               {"odometerPrevious", &HostVehicle::odometerPrevious},
                                               {"odometerBrand", &HostVehicle::odometerBrand},
                                               {"decal", &HostVehicle::decal},
                                               {"safetyInspectDate", &HostVehicle::safetyInspectDate},
                                               {"emissionsDate", &HostVehicle::emissionsDate},
                                               {"emissionsStatus", &HostVehicle::emissionsStatus},
                                               {"ownershipRights", &HostVehicle::ownershipRights},
                                               {"companyVehicleNumber", &HostVehicle::companyVehicleNumber},
                                               {"insuranceCode", &HostVehicle::insuranceCode},
                                               {"insuranceName", &HostVehicle::insuranceName},
                                               {"insurancePolicy", &HostVehicle::insurancePolicy},
                                               {"insuranceStatus", &HostVehicle::insuranceStatus}};

const TextMembers<HostLicence> kLicenceText = {{"number", &HostLicence::number},
                                               {"name", &HostLicence::name},
                                               {"dob", &HostLicence::dob},
                                               {"status", &HostLicence::status},
                                               {"commercialStatus", &HostLicence::commercialStatus},
                                               {"street", &HostLicence::street},
                                               {"cityStateZip", &HostLicence::cityStateZip}};

// A missing key or a non-string value reads as an empty string, so every listed member is
// overwritten.
template <class T> void readText(const QJsonObject& o, T& into, TextMembers<T> members) {
    for (const auto& [key, member] : members)
        into.*member = o.value(QLatin1String(key)).toString();
}

// Empty members are not written, and readText turns the missing key back into an empty string, so
// empty values survive a round trip.
template <class T> void writeText(QJsonObject& o, const T& from, TextMembers<T> members) {
    for (const auto& [key, member] : members)
        if (!(from.*member).isEmpty())
            o.insert(QLatin1String(key), from.*member);
}

// A missing or non-array value gives an empty list; non-string entries become empty strings and
// stay in the list.
QStringList readList(const QJsonValue& v) {
    QStringList l;
    for (const QJsonValue& e : v.toArray())
        l.append(e.toString());
    return l;
}

// A missing or non-object value gives an empty map, and non-string values become empty strings.
QMap<QString, QString> readMap(const QJsonValue& v) {
    QMap<QString, QString> m;
    const QJsonObject o = v.toObject();
    for (auto it = o.begin(); it != o.end(); ++it)
        m.insert(it.key(), it.value().toString());
    return m;
}

QJsonObject writeMap(const QMap<QString, QString>& m) {
    QJsonObject o;
    for (auto it = m.begin(); it != m.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

// A small deterministic generator (xorshift32), the same on every platform.
class Rng {
public:
    // A zero state would stay zero forever under xorshift, so seed 0 is replaced by a fixed
    // nonzero state.
    explicit Rng(quint32 seed) : m_s(seed ? seed : 0x9E3779B9u) {}
    // Shifts of 13, 17 and 5 on 32 bits; the sequence depends only on the seed, so one seed gives
    // the same data on every platform.
    quint32 next() {
        m_s ^= m_s << 13;
        m_s ^= m_s >> 17;
        m_s ^= m_s << 5;
        return m_s;
    }
    // Inclusive at both ends, e.g. range(1, 100) gives 1 to 100; hi must not be below lo.
    int range(int lo, int hi) { return lo + int(next() % quint32(hi - lo + 1)); }
    // chance(0) never holds and chance(100) always does; chance(15) holds when the draw is 1 to
    // 15.
    bool chance(int percent) { return range(1, 100) <= percent; }
    // Returns an element of a built-in array by reference, with bounds from std::size; repeated
    // entries weight the draw, as in kFuel and kCylinders.
    template <class L> auto pick(const L& list) -> decltype(list[0]) {
        return list[range(0, int(std::size(list)) - 1)];
    }
    QString digits(int n) {
        QString s;
        for (int i = 0; i < n; ++i)
            s.append(QChar('0' + range(0, 9)));
        return s;
    }
    // 23 capital letters with no I, O or Q; range(0, 22) covers exactly those.
    QString letters(int n) {
        static const char* kLetters = "ABCDEFGHJKLMNPRSTUVWXYZ";
        QString s;
        for (int i = 0; i < n; ++i)
            s.append(QChar(kLetters[range(0, 22)]));
        return s;
    }

private:
    quint32 m_s;
};

const char* const kFirst[] = {"ALVEN",  "BRISA",  "CORLAN", "DESSA",  "EMRIC",  "FAYLIN", "GORVEN", "HESTRA",
                              "IVRIN",  "JORETH", "KALISE", "LORVAN", "MIRETH", "NOVAL",  "ORSINA", "PELLAN",
                              "QUENRA", "RAVOSK", "SELWIN", "TAVRIS", "ULMERA", "VESSIK", "WYNRA",  "ZORLEN"};
const char* const kLast[] = {"ABERQUILL", "BRANDOVEK", "CASTELMIR", "DUNHOLLOW", "EVERSTANE", "FALKREN",
                             "GRAYMOOR",  "HOLLIVANE", "ISTERMAN",  "JORVIKKA",  "KESSELRUN", "LOMBARDUE",
                             "MARROWIN",  "NETHERBY",  "OAKENVALE", "PRESKOTT",  "QUARRELL",  "ROSSVAKE",
                             "STILLMERE", "TREVANNIC", "UNDERHALT", "VALESKOR",  "WHITLOCKE", "YARROWAY"};
const char* const kStreets[] = {"SAMPLE", "MAPLE", "CEDAR", "DEMO", "RIVER", "HILLTOP", "ORCHARD", "MEADOW"};
const char* const kStreetKinds[] = {"ST", "AVE", "RD", "LN", "DR", "PIKE"};
const char* const kCities[] = {"NASHVILLE", "KNOXVILLE",    "MEMPHIS",     "CHATTANOOGA",  "JACKSON",
                               "FRANKLIN",  "MURFREESBORO", "CLARKSVILLE", "JOHNSON CITY", "COOKEVILLE"};
const char* const kCounties[] = {"DAVIDSON",   "KNOX",       "SHELBY",     "HAMILTON",   "MADISON",
                                 "WILLIAMSON", "RUTHERFORD", "MONTGOMERY", "WASHINGTON", "PUTNAM"};
const char* const kMakes[] = {"ZEPHRA", "KORVAN", "ALDERA",  "MONTIX",
                              "BRAVEN", "TALORA", "VEXMOOR", "QUINTEL"};
const char* const kModels[] = {"SEDAN 4D", "COUPE 2D", "PICKUP", "WAGON 4D", "SUV 4D", "VAN", "CONV 2D"};
const char* const kColors[] = {"BLK", "WHI", "SIL", "GRY", "BLU", "RED", "GRN",
                               "BRO", "TAN", "GLD", "DBL", "MAR", "YEL", "BGE"};
// 4 and 6 appear twice each, so each comes up twice as often as 8.
const int kCylinders[] = {4, 4, 6, 6, 8};
// G is four of the nine entries, so a generated vehicle gets G with odds of four in nine.
const char* const kFuel[] = {"G", "G", "G", "G", "D", "E", "P", "K", "O"};
const char* const kWmi[] = {"1ZA", "1ZK", "4ZM", "5ZV", "3ZT", "2ZB"};
const char* const kLenders[] = {"FIRST SAMPLE BANK", "VOLUNTEER DEMO CREDIT UNION", "RIVERSIDE TEST FINANCE",
                                "HILLTOP EXAMPLE LENDING", "DEMO AUTO ACCEPTANCE"};
const char* const kInsurers[] = {"DEMO MUTUAL INSURANCE", "SAMPLE CASUALTY CO", "EXAMPLE GENERAL INS",
                                 "TEST STATE ASSURANCE"};
const char* const kStates[] = {"KY", "GA", "AL", "MS", "AR", "MO", "VA", "NC"};
const char* const kConditions[] = {"SALVAGE HISTORY",      "REBUILT",    "FLOOD DAMAGE REPORTED",
                                   "ODOMETER DISCREPANCY", "PRIOR TAXI", "PRIOR POLICE VEHICLE",
                                   "MANUFACTURER BUYBACK"};
const char* const kLicenceConditions[] = {"CORRECTIVE LENSES", "DAYLIGHT DRIVING ONLY", "NO INTERSTATE",
                                          "OUTSIDE MIRRORS", "IGNITION INTERLOCK"};

QString date8(const QDate& d) {
    return d.toString(QStringLiteral("yyyyMMdd"));
}
QString dateSlash(const QDate& d) {
    return d.toString(QStringLiteral("MM/dd/yyyy"));
}

// Days stop at 28, so every month gives a valid date; both years are inclusive.
QDate randomDate(Rng& r, int fromYear, int toYear) {
    return QDate(r.range(fromYear, toYear), r.range(1, 12), r.range(1, 28));
}

// Last name first, e.g. "CASTELMIR DESSA".
QString personName(Rng& r) {
    return QStringLiteral("%1 %2").arg(r.pick(kLast), r.pick(kFirst));
}

// A house number from 10 to 9899, then a street name and a street kind.
QString streetLine(Rng& r) {
    return QStringLiteral("%1 %2 %3").arg(r.range(10, 9899)).arg(r.pick(kStreets), r.pick(kStreetKinds));
}

// The zip code is 37 followed by three random digits.
QString cityLine(Rng& r) {
    return QStringLiteral("%1 TN %2").arg(r.pick(kCities), QStringLiteral("37") + r.digits(3));
}

QString makeVin(Rng& r, int modelYear) {
    static const char* kVinChars = "ABCDEFGHJKLMNPRSTUVWXYZ0123456789";
    static const char* kYearCodes = "ABCDEFGHJKLMNPRSTVWXY123456789"; // 2010..2039
    QString v = QString::fromLatin1(r.pick(kWmi));
    // Five characters drawn from the whole VIN set of letters and digits.
    for (int i = 0; i < 5; ++i)
        v.append(QChar(kVinChars[r.range(0, 32)]));
    // Placeholder for the check digit at index 8; vinCheckDigit weights that position by zero.
    v.append(QChar('0'));
    // Years before 2010 clamp to the first code and years after 2039 to the last; 2024 gives index
    // 14.
    const int yi = qBound(0, modelYear - 2010, 29);
    v.append(QChar(kYearCodes[yi]));
    // This character is drawn from the letters only, indices 0 to 22.
    v.append(QChar(kVinChars[r.range(0, 22)]));
    // Six digits bring the VIN to its 17 characters.
    v.append(r.digits(6));
    v[8] = QChar(vinCheckDigit(v));
    return v;
}

} // namespace

// The text is trimmed and split at its first '='. The key is compared without regard to case,
// while the argument keeps its case. Keys that take an argument need the '=', and the others must
// have none, so "drop=1" and "delay" are both rejected. "Delay=4000" gives a 4000 ms delay.
std::optional<HostFault> HostFault::parse(const QString& text) {
    const QString s = text.trimmed();
    const qsizetype eq = s.indexOf(QLatin1Char('='));
    const QString key = (eq < 0 ? s : s.left(eq)).trimmed().toLower();
    const QString arg = eq < 0 ? QString() : s.mid(eq + 1);
    HostFault f;
    // An empty argument is accepted, so "status=" stages an empty host status, while "status=123"
    // is rejected as longer than two characters.
    if (key == QLatin1String("status") && eq >= 0) {
        if (arg.size() > 2)
            return std::nullopt;
        f.kind = Kind::Status;
        f.text = arg;
    } else if (key == QLatin1String("message") && eq >= 0 && !arg.isEmpty()) {
        // Reached only with a non-empty argument, so "message=" alone is rejected.
        f.kind = Kind::HostMessage;
        f.text = arg;
    } else if (key == QLatin1String("delay") && eq >= 0) {
        bool ok = false;
        f.ms = arg.toInt(&ok);
        // A non-number or a value outside 0 to 600000 ms is rejected.
        if (!ok || f.ms < 0 || f.ms > 600000)
            return std::nullopt;
        f.kind = Kind::Delay;
    } else if (key == QLatin1String("drop") && eq < 0) {
        f.kind = Kind::Drop;
    } else if (key == QLatin1String("garbage") && eq < 0) {
        f.kind = Kind::Garbage;
    } else if (key == QLatin1String("oversize") && eq < 0) {
        f.kind = Kind::Oversize;
    } else if (key == QLatin1String("record") && eq >= 0 &&
               std::find(std::begin(kRecordFaults), std::end(kRecordFaults), arg.toLower()) != std::end(kRecordFaults)) {
        // The argument is matched and stored lowercased, so "record=CUT" reads back as
        // "record=cut".
        f.kind = Kind::Record;
        f.text = arg.toLower();
    } else if (key == QLatin1String("result") && eq >= 0) {
        // 1 and 2 promise a reply or a message in the buffer, which a staged
        // result has not got.
        bool ok = false;
        f.result = arg.toInt(&ok);
        if (!ok || f.result < 0 || f.result > 255 || f.result == 1 || f.result == 2)
            return std::nullopt;
        f.kind = Kind::Result;
    } else {
        return std::nullopt;
    }
    return f;
}

// Produces text that parse reads back to the same fault; hostDataToJson writes faults in this
// form.
QString HostFault::toText() const {
    switch (kind) {
    case Kind::Status:
        return QStringLiteral("status=") + text;
    case Kind::HostMessage:
        return QStringLiteral("message=") + text;
    case Kind::Delay:
        return QStringLiteral("delay=%1").arg(ms);
    case Kind::Drop:
        return QStringLiteral("drop");
    case Kind::Garbage:
        return QStringLiteral("garbage");
    case Kind::Oversize:
        return QStringLiteral("oversize");
    case Kind::Result:
        return QStringLiteral("result=%1").arg(result);
    case Kind::Record:
        return QStringLiteral("record=") + text;
    }
    // Reached only for a kind outside the enum.
    return {};
}

// Builds into a local set and assigns out only at the end, so out is left as it was on any
// failure. Missing sections read as empty; only a non-object document, a dealer without a CMF
// number and an unparseable fault are errors.
bool parseHostData(const QByteArray& json, HostData& out, QString* error) {
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    if (doc.isNull() || !doc.isObject()) {
        if (error)
            *error = QStringLiteral("not a JSON object: %1").arg(pe.errorString());
        return false;
    }
    const QJsonObject root = doc.object();
    HostData d;
    for (const QJsonValue& v : root.value(QLatin1String("dealers")).toArray()) {
        const QJsonObject o = v.toObject();
        HostDealer dealer;
        dealer.cmf = o.value(QLatin1String("cmf")).toString();
        dealer.stateId = o.value(QLatin1String("stateId")).toString();
        dealer.name = o.value(QLatin1String("name")).toString();
        for (const QJsonValue& uv : o.value(QLatin1String("users")).toArray()) {
            const QJsonObject u = uv.toObject();
            // The two flags read as false when absent, and hostDataToJson writes them only when
            // true.
            dealer.users.append({u.value(QLatin1String("id")).toString(),
                                 u.value(QLatin1String("password")).toString(),
                                 u.value(QLatin1String("openRefused")).toBool(),
                                 u.value(QLatin1String("messagesEveryLogon")).toBool()});
        }
        dealer.messages = readList(o.value(QLatin1String("messages")));
        dealer.accessStrings = readList(o.value(QLatin1String("accessStrings")));
        // Checked after the dealer is read, and a single dealer without a CMF number fails the
        // whole document.
        if (dealer.cmf.isEmpty()) {
            if (error)
                *error = QStringLiteral("a dealer without a CMF number");
            return false;
        }
        d.dealers.append(dealer);
    }
    for (const QJsonValue& v : root.value(QLatin1String("vehicles")).toArray()) {
        const QJsonObject o = v.toObject();
        HostVehicle veh;
        readText(o, veh, kVehicleText);
        veh.previousTitleStates = readList(o.value(QLatin1String("previousTitleStates")));
        for (const QJsonValue& ov : o.value(QLatin1String("owners")).toArray()) {
            HostOwner owner;
            readText(ov.toObject(), owner, kOwnerText);
            veh.owners.append(owner);
        }
        for (const QJsonValue& lv : o.value(QLatin1String("liens")).toArray()) {
            HostLien lien;
            readText(lv.toObject(), lien, kLienText);
            veh.liens.append(lien);
        }
        veh.conditions = readList(o.value(QLatin1String("conditions")));
        veh.messages = readList(o.value(QLatin1String("messages")));
        veh.fields = readMap(o.value(QLatin1String("fields")));
        d.vehicles.append(veh);
    }
    for (const QJsonValue& v : root.value(QLatin1String("licences")).toArray()) {
        const QJsonObject o = v.toObject();
        HostLicence lic;
        readText(o, lic, kLicenceText);
        lic.conditions = readList(o.value(QLatin1String("conditions")));
        lic.messages = readList(o.value(QLatin1String("messages")));
        lic.fields = readMap(o.value(QLatin1String("fields")));
        d.licences.append(lic);
    }
    // An object from inquiry value to fault text, e.g. "SLOW": "delay=2000".
    const QJsonObject faults = root.value(QLatin1String("faults")).toObject();
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        const auto f = HostFault::parse(it.value().toString());
        if (!f) {
            if (error)
                *error = QStringLiteral("bad fault for %1: %2").arg(it.key(), it.value().toString());
            return false;
        }
        d.faults.insert(it.key(), *f);
    }
    out = std::move(d);
    return true;
}

bool loadHostData(const QString& path, HostData& out, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
        return false;
    }
    // Files over 64 MiB are refused before anything is read.
    if (f.size() > 64 * 1024 * 1024) {
        if (error)
            *error = QStringLiteral("%1 is too large").arg(path);
        return false;
    }
    return parseHostData(f.readAll(), out, error);
}

// Writes only what is set: empty text, empty lists and maps, and false flags are left out. Faults
// are written in their toText form, and the document is indented.
QByteArray hostDataToJson(const HostData& d) {
    QJsonArray dealers;
    for (const HostDealer& dealer : d.dealers) {
        // cmf, stateId and name are written even when empty.
        QJsonObject o{{"cmf", dealer.cmf}, {"stateId", dealer.stateId}, {"name", dealer.name}};
        QJsonArray users;
        for (const HostUser& u : dealer.users) {
            QJsonObject uo{{"id", u.id}, {"password", u.password}};
            if (u.openRefused)
                uo.insert(QLatin1String("openRefused"), true);
            if (u.messagesEveryLogon)
                uo.insert(QLatin1String("messagesEveryLogon"), true);
            users.append(uo);
        }
        // The users array is written even when it is empty.
        o.insert(QLatin1String("users"), users);
        if (!dealer.messages.isEmpty())
            o.insert(QLatin1String("messages"), QJsonArray::fromStringList(dealer.messages));
        if (!dealer.accessStrings.isEmpty())
            o.insert(QLatin1String("accessStrings"), QJsonArray::fromStringList(dealer.accessStrings));
        dealers.append(o);
    }
    QJsonArray vehicles;
    for (const HostVehicle& v : d.vehicles) {
        QJsonObject o;
        writeText(o, v, kVehicleText);
        if (!v.previousTitleStates.isEmpty())
            o.insert(QLatin1String("previousTitleStates"), QJsonArray::fromStringList(v.previousTitleStates));
        QJsonArray owners, liens;
        for (const HostOwner& ow : v.owners) {
            QJsonObject oo;
            writeText(oo, ow, kOwnerText);
            owners.append(oo);
        }
        for (const HostLien& l : v.liens) {
            QJsonObject lo;
            writeText(lo, l, kLienText);
            liens.append(lo);
        }
        if (!owners.isEmpty())
            o.insert(QLatin1String("owners"), owners);
        if (!liens.isEmpty())
            o.insert(QLatin1String("liens"), liens);
        if (!v.conditions.isEmpty())
            o.insert(QLatin1String("conditions"), QJsonArray::fromStringList(v.conditions));
        if (!v.messages.isEmpty())
            o.insert(QLatin1String("messages"), QJsonArray::fromStringList(v.messages));
        if (!v.fields.isEmpty())
            o.insert(QLatin1String("fields"), writeMap(v.fields));
        vehicles.append(o);
    }
    QJsonArray licences;
    for (const HostLicence& l : d.licences) {
        QJsonObject o;
        writeText(o, l, kLicenceText);
        if (!l.conditions.isEmpty())
            o.insert(QLatin1String("conditions"), QJsonArray::fromStringList(l.conditions));
        if (!l.messages.isEmpty())
            o.insert(QLatin1String("messages"), QJsonArray::fromStringList(l.messages));
        if (!l.fields.isEmpty())
            o.insert(QLatin1String("fields"), writeMap(l.fields));
        licences.append(o);
    }
    QJsonObject faults;
    for (auto it = d.faults.begin(); it != d.faults.end(); ++it)
        faults.insert(it.key(), it.value().toText());
    QJsonObject root{{"dealers", dealers}, {"vehicles", vehicles}, {"licences", licences}};
    if (!faults.isEmpty())
        root.insert(QLatin1String("faults"), faults);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

const QList<QPair<QString, QString>>& licenceStatusCodes() {
    // Read from the resource once, on the first call, as lines of CODE|description.
    static const QList<QPair<QString, QString>> codes = [] {
        initHostResources();
        QList<QPair<QString, QString>> l;
        QFile f(QStringLiteral(":/hostsim/TNDLStatus.txt"));
        if (f.open(QIODevice::ReadOnly | QIODevice::Text)) {
            while (!f.atEnd()) {
                const QString line = QString::fromUtf8(f.readLine()).trimmed();
                if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                    continue;
                // Lines without a bar, or with the bar first, are skipped; the code is everything
                // before the first bar.
                const qsizetype bar = line.indexOf(QLatin1Char('|'));
                if (bar > 0)
                    l.append({line.left(bar), line.mid(bar + 1)});
            }
        }
        // If nothing is read, a single VAL entry keeps the list non-empty, which generateDemoData
        // needs when it picks a random entry.
        if (l.isEmpty())
            l.append({QStringLiteral("VAL"), QStringLiteral("VALID")});
        return l;
    }();
    return codes;
}

// Each character maps to a value (digits as themselves, letters by the VIN transliteration, which
// has no I, O or Q); each value is multiplied by its position's weight and the products are
// summed. The sum modulo 11 is the digit, with 10 giving X. Seventeen 1s sum to 89, and 89 % 11
// gives '1'.
char vinCheckDigit(const QString& vin) {
    static const int kWeights[17] = {8, 7, 6, 5, 4, 3, 2, 10, 0, 9, 8, 7, 6, 5, 4, 3, 2};
    // A wrong length gives '?', and so does any lower-case letter, I, O, Q or other character in
    // the loop.
    if (vin.size() != 17)
        return '?';
    int sum = 0;
    for (int i = 0; i < 17; ++i) {
        const char c = vin.at(i).toLatin1();
        int value;
        if (c >= '0' && c <= '9')
            value = c - '0';
        else if (c >= 'A' && c <= 'H')
            value = c - 'A' + 1;
        else if (c >= 'J' && c <= 'N')
            value = c - 'J' + 1;
        else if (c == 'P')
            value = 7;
        else if (c == 'R')
            value = 9;
        else if (c >= 'S' && c <= 'Z')
            value = c - 'S' + 2;
        else
            return '?';
        sum += value * kWeights[i];
    }
    // Position 9 has weight 0, so whatever sits there does not change the result.
    const int r = sum % 11;
    return r == 10 ? 'X' : char('0' + r);
}

// Two fixed dealers, then vehicleCount vehicles and licenceCount licences, all drawn in order from
// one generator. Adding, removing or reordering a draw changes every later value for the same
// seed.
HostData generateDemoData(quint32 seed, int vehicleCount, int licenceCount) {
    HostData d;
    HostDealer demo1;
    demo1.cmf = QStringLiteral("DEMO01");
    demo1.stateId = QStringLiteral("TN000101");
    demo1.name = QStringLiteral("DEMO MOTORS");
    demo1.users = {{QStringLiteral("DEMO"), QStringLiteral("DEMO1")},
                   {QStringLiteral("CLERK"), QStringLiteral("CLERK1")}};
    demo1.messages = {
        QStringLiteral(
            "WELCOME TO THE DEMONSTRATION HOST. ALL VEHICLES, OWNERS AND LICENCES ON IT ARE SYNTHETIC."),
        QStringLiteral("INQUIRY SERVICE HOURS: MONDAY TO SATURDAY, 6 AM TO 10 PM CENTRAL TIME.")};
    HostDealer demo2;
    demo2.cmf = QStringLiteral("DEMO02");
    demo2.stateId = QStringLiteral("TN000202");
    demo2.name = QStringLiteral("SAMPLE AUTO SALES");
    demo2.users = {{QStringLiteral("DEMO"), QStringLiteral("DEMO2")}};
    d.dealers = {demo1, demo2};

    Rng r(seed);
    const QList<QPair<QString, QString>>& statuses = licenceStatusCodes();
    for (int n = 0; n < vehicleCount; ++n) {
        HostVehicle v;
        // The model year is drawn first because the VIN's year code and the title date range both
        // depend on it.
        const int year = r.range(2010, 2026);
        v.vin = makeVin(r, year);
        v.plate = r.letters(3) + r.digits(4);
        v.plateClass = r.chance(85) ? QStringLiteral("PASS") : QStringLiteral("TRK");
        v.titleNumber = QStringLiteral("7") + r.digits(8);
        // The title date falls between the model year and 2026.
        const QDate titled = randomDate(r, year, 2026);
        v.titleDate = date8(titled);
        v.statusChangeDate = dateSlash(titled);
        const QDate renewed = randomDate(r, 2025, 2026);
        v.lastRenewalDate = dateSlash(renewed);
        // The last day of the month before the renewal month, a year later: a renewal on
        // 2025-03-14 gives 2026-02-28, written 20260228.
        v.expirationDate = date8(QDate(renewed.year() + 1, renewed.month(), 1).addDays(-1));
        v.make = QString::fromLatin1(r.pick(kMakes));
        v.bodyStyle = v.make + QLatin1Char(' ') + QString::fromLatin1(r.pick(kModels));
        v.modelYear = QString::number(year);
        v.color = QString::fromLatin1(r.pick(kColors));
        v.fuel = QString::fromLatin1(r.pick(kFuel));
        // Electric vehicles get no cylinder count and skip this draw, so every later value depends
        // on the fuel drawn.
        v.cylinders = v.fuel == QLatin1String("E") ? QString() : QString::number(r.pick(kCylinders));
        v.weight = QString::number(r.range(28, 72) * 100);
        v.county = QString::fromLatin1(r.pick(kCounties));
        // 5000 to 180999.
        const int odo = r.range(5, 180) * 1000 + r.range(0, 999);
        v.odometer = QString::number(odo);
        // The previous reading is 5000 to 15000 lower, floored at 0: an odometer of 7000 less 9000
        // gives 0.
        v.odometerPrevious = QString::number(qMax(0, odo - r.range(5000, 15000)));
        v.odometerBrand = r.chance(92) ? QStringLiteral("ACTUAL") : QStringLiteral("NOT ACTUAL");
        v.decal = QStringLiteral("D") + r.digits(7);
        v.safetyInspectDate = dateSlash(randomDate(r, 2024, 2026));
        // About 60% get an emissions date and status; the rest leave both empty.
        if (r.chance(60)) {
            v.emissionsDate = dateSlash(randomDate(r, 2024, 2026));
            v.emissionsStatus = r.chance(90) ? QStringLiteral("PASSED") : QStringLiteral("FAILED");
        }
        v.ownershipRights =
            r.chance(20) ? QStringLiteral("JOINT WITH SURVIVORSHIP") : QStringLiteral("SOLE OWNER");
        // Zero, one or two previous states, which can repeat.
        if (r.chance(15))
            v.previousTitleStates.append(QString::fromLatin1(r.pick(kStates)));
        if (r.chance(5))
            v.previousTitleStates.append(QString::fromLatin1(r.pick(kStates)));
        const int owners = r.chance(30) ? 2 : 1;
        for (int i = 0; i < owners; ++i) {
            HostOwner o;
            o.name = personName(r);
            o.dlNumber = r.digits(9);
            o.dob = dateSlash(randomDate(r, 1945, 2006));
            o.type = QStringLiteral("IND");
            o.street1 = streetLine(r);
            if (r.chance(15))
                o.street2 = QStringLiteral("APT ") + r.digits(3);
            o.cityStateZip = cityLine(r);
            v.owners.append(o);
        }
        // About 60% get no lien and the rest one or two.
        const int liens = r.chance(40) ? r.range(1, 2) : 0;
        for (int i = 0; i < liens; ++i) {
            HostLien l;
            // Liens are dated 0 to 30 days after the title date.
            l.date = date8(titled.addDays(r.range(0, 30)));
            l.holder =
                QStringLiteral("%1 %2").arg(r.range(1000, 9999)).arg(QString::fromLatin1(r.pick(kLenders)));
            l.line2 = QStringLiteral("PO BOX ") + r.digits(4);
            l.line3 = cityLine(r);
            l.status = QStringLiteral("ACTIVE");
            v.liens.append(l);
        }
        if (r.chance(80)) {
            v.insuranceCode = QStringLiteral("IC") + r.digits(4);
            v.insuranceName = QString::fromLatin1(r.pick(kInsurers));
            v.insurancePolicy = QStringLiteral("POL-") + r.digits(9);
            v.insuranceStatus = QStringLiteral("VERIFIED");
        } else {
            v.insuranceStatus = QStringLiteral("NOT ON FILE");
        }
        if (r.chance(10))
            v.conditions.append(QString::fromLatin1(r.pick(kConditions)));
        d.vehicles.append(v);
    }
    for (int n = 0; n < licenceCount; ++n) {
        HostLicence l;
        l.number = r.digits(9);
        l.name = personName(r);
        l.dob = dateSlash(randomDate(r, 1945, 2008));
        // About three in four get VAL; the rest get a random code from the status table, which can
        // again be VAL.
        l.status =
            r.chance(75) ? QStringLiteral("VAL") : statuses.at(r.range(0, int(statuses.size()) - 1)).first;
        l.commercialStatus =
            r.chance(85) ? QStringLiteral("NF") : statuses.at(r.range(0, int(statuses.size()) - 1)).first;
        l.street = streetLine(r);
        l.cityStateZip = cityLine(r);
        if (r.chance(25))
            l.conditions.append(QString::fromLatin1(r.pick(kLicenceConditions)));
        d.licences.append(l);
    }
    // Plate values that stage each fault, so that every failure can be tried
    // by hand on the demo host.
    const QList<QPair<const char*, const char*>> staged = {
        {"STATUS2", "status=2"},
        {"STATUSA", "status=A"},
        {"STATUS9", "status=9"},
        {"STATUS6", "status=6"},
        {"STATUS3", "status=3"},
        {"NOSTATUS", "status="},
        {"STATUSX", "status=X"},
        {"HOSTMSG", "message=THE STATE FILE IS BEING UPDATED. PLEASE TRY AGAIN IN 10 MINUTES."},
        {"SLOW", "delay=2000"},
        {"DROP", "drop"},
        {"GARBAGE", "garbage"},
        {"OVERSIZE", "oversize"}};
    // Each text must parse, since the result is dereferenced without a check; these plate keys are
    // separate from the FAIL and RESULT values of the named cases.
    for (const auto& [value, fault] : staged)
        d.faults.insert(QString::fromLatin1(value), *HostFault::parse(QString::fromLatin1(fault)));
    // The named cases come after the generated data, which they leave as it is.
    addNamedCases(d);
    return d;
}

} // namespace hostsim
