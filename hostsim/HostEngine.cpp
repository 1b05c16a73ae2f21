/*
 * Plays the state host for a client: dealers log on, open sessions with the token they got, and
 * send inquiry records that are answered from the data set or disrupted by a staged fault.
 * HostEngine keeps the data set, the token table, the per-user token lists and the set of
 * delivered dealer messages, and each public method takes its one mutex. A client must log on,
 * then open a session with the token, then send inquiries; an inquiry goes through a series of
 * checks, then a lookup by VIN, plate or licence number, and comes back as a record or as a fault.
 * HostConnection turns one connection's frames into those calls and keeps the session opened on
 * that connection.
 */
#include "HostEngine.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <algorithm>
#include <tuple>

namespace hostsim {
namespace {

QString latin1(const QByteArray& b) {
    return QString::fromLatin1(b);
}

// Accepts 5 to 8 characters, each an uppercase letter A to Z or a digit; "AB12C" passes, while
// "ab12c" (lowercase) and "AB12" (too short) fail.
bool validPassword(const QString& p) {
    if (p.size() < 5 || p.size() > 8)
        return false;
    for (QChar c : p)
        if (!((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
              (c >= QLatin1Char('0') && c <= QLatin1Char('9'))))
            return false;
    return true;
}

// Why a VIN cannot be one: wrong length, a character no VIN carries, or a
// check digit that does not match.
bool vinRejected(const QString& vin) {
    // The length test comes first so that at(8) is only read on a 17-character VIN; any other
    // length is rejected without computing the check digit.
    return vin.size() != 17 || vinCheckDigit(vin) != vin.at(8).toLatin1();
}

// A fixed 20-byte pattern repeated four times, so every Garbage answer carries the same 80 bytes.
QByteArray garbage() {
    QByteArray g("\x00\xff\x13\x37 not a frame \x7f\x80", 20);
    return g.repeated(4);
}

// A reply record with some of its items replaced.
QByteArray withItems(const QByteArray& reply, const QList<std::tuple<int, int, QByteArray>>& items) {
    // Copies every item of the parsed reply into a fresh builder and then overwrites the listed
    // (group, item) positions, so the result is rebuilt from the parsed items and is not a
    // byte-for-byte copy of the reply.
    const RecordText r = RecordText::parse(reply);
    RecordBuilder b;
    for (int g = 1; g <= r.groupCount(); ++g)
        for (int i = 1; i <= r.itemCount(g); ++i)
            b.set(g, i, r.item(g, i));
    for (const auto& [g, i, value] : items)
        b.set(g, i, value);
    return b.build();
}

} // namespace

// Builds upper-cased lookup indexes from VIN, plate and licence number to list positions; inquire
// upper-cases the values it looks up, so matching ignores case.
HostEngine::HostEngine(HostData data, TokenLimits limits) : m_data(std::move(data)), m_limits(limits) {
    // At least one token per user, so the eviction loop in logon always stops once it has made
    // room.
    m_limits.tokensPerUser = qMax(1, m_limits.tokensPerUser);
    // Vehicles with an empty VIN or plate stay out of that index; when two vehicles share a key,
    // the later one wins, because insert replaces the earlier entry.
    for (int i = 0; i < m_data.vehicles.size(); ++i) {
        const HostVehicle& v = m_data.vehicles.at(i);
        if (!v.vin.isEmpty())
            m_byVin.insert(v.vin.toUpper(), i);
        if (!v.plate.isEmpty())
            m_byPlate.insert(v.plate.toUpper(), i);
    }
    // Licences are indexed even with an empty number. The stored indices point into m_data's
    // lists, so those lists must keep their order for the engine's whole life.
    for (int i = 0; i < m_data.licences.size(); ++i)
        m_byLicence.insert(m_data.licences.at(i).number.toUpper(), i);
}

// Linear, case-insensitive search by CMF number; the first matching dealer is returned, or null.
const HostDealer* HostEngine::dealer(const QString& cmf) const {
    for (const HostDealer& d : m_data.dealers)
        if (d.cmf.compare(cmf, Qt::CaseInsensitive) == 0)
            return &d;
    return nullptr;
}

// Reuses the const lookup. Casting away const is valid here because the dealer lives in m_data,
// which this non-const engine owns.
HostDealer* HostEngine::dealer(const QString& cmf) {
    return const_cast<HostDealer*>(std::as_const(*this).dealer(cmf));
}

// The checks run in a fixed order: dealer, then user and password, then access string; a token is
// issued only after all three pass.
LogonOutcome HostEngine::logon(const QString& cmf, const QString& user, const QString& password,
                               const QString& access) {
    QMutexLocker lock(&m_mutex);
    LogonOutcome out;
    const HostDealer* d = dealer(cmf.trimmed());
    if (!d) {
        out.kind = LogonOutcome::Kind::UnknownDealer;
        out.reason = QStringLiteral("The CMF number %1 is not known to the host.").arg(cmf.trimmed());
        return out;
    }
    const HostUser* u = nullptr;
    for (const HostUser& cand : d->users)
        if (cand.id.compare(user.trimmed(), Qt::CaseInsensitive) == 0)
            u = &cand;
    // The same answer for an unknown user and a wrong password.
    if (!u || u->password != password) {
        out.kind = LogonOutcome::Kind::BadCredentials;
        out.reason = QStringLiteral("The user ID or the password is not correct.");
        return out;
    }
    // An empty access-string list accepts any access string; otherwise the access string must
    // match one entry exactly, case included.
    if (!d->accessStrings.isEmpty() && !d->accessStrings.contains(access)) {
        out.kind = LogonOutcome::Kind::AccessRefused;
        out.reason =
            QStringLiteral("This program is not authorised to use the host (access string refused).");
        return out;
    }
    out.kind = LogonOutcome::Kind::Accepted;
    // Two random 64-bit values in hex, each left-padded with zeros to 16 digits, give a
    // 32-character token.
    out.token = QByteArray::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, '0') +
                QByteArray::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, '0');
    const qint64 t = now();
    // Idle tokens are swept first, so expired ones do not count toward the per-user limit below.
    expireTokens(t);
    // The user's least recently used tokens make room for the new one.
    const QString userKey = d->cmf + QLatin1Char('|') + u->id;
    QList<QByteArray>& mine = m_tokensByUser[userKey];
    // With tokensPerUser 2 and two live tokens, the one with the smaller lastUse is dropped from
    // both m_tokens and the user's list before the new token is added.
    while (mine.size() >= m_limits.tokensPerUser) {
        qsizetype oldest = 0;
        for (qsizetype i = 1; i < mine.size(); ++i)
            if (m_tokens.value(mine.at(i)).lastUse < m_tokens.value(mine.at(oldest)).lastUse)
                oldest = i;
        m_tokens.remove(mine.takeAt(oldest));
    }
    mine.append(out.token);
    m_tokens.insert(out.token, {{d->cmf, u->id, d->stateId, out.token}, t});
    // A message counts as delivered per "cmf|user|index" key, so each user receives each of the
    // dealer's messages once, unless messagesEveryLogon is set.
    for (int i = 0; i < d->messages.size(); ++i) {
        const QString key = userKey + QLatin1Char('|') + QString::number(i);
        if (m_delivered.contains(key) && !u->messagesEveryLogon)
            continue;
        m_delivered.insert(key);
        out.messages.append(d->messages.at(i));
    }
    return out;
}

// Milliseconds from the injected clock if one is set; otherwise milliseconds since the first call
// here, which uses a function-local static shared by every engine in the process.
qint64 HostEngine::now() const {
    if (m_clock)
        return m_clock();
    static const QElapsedTimer started = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return started.elapsed();
}

// Lets tests drive token expiry with their own millisecond clock; now() reads m_clock while
// callers hold the mutex.
void HostEngine::setClock(std::function<qint64()> msNow) {
    QMutexLocker lock(&m_mutex);
    m_clock = std::move(msNow);
}

void HostEngine::expireTokens(qint64 t) {
    // A sweep a minute is enough: a token past its time is refused when used.
    if (t - m_lastSweep < 60000 && t >= m_lastSweep)
        return;
    // A sweep runs once 60000 ms have passed since the last one, or when the clock went backwards
    // (t below m_lastSweep): with a last sweep at 0, t = 30000 is skipped and t = 61000 sweeps.
    m_lastSweep = t;
    for (auto it = m_tokensByUser.begin(); it != m_tokensByUser.end();) {
        QList<QByteArray>& list = it.value();
        list.removeIf([&](const QByteArray& token) {
            // A token idle exactly tokenIdleMs is kept; it goes only when strictly past that
            // limit, and it is removed from m_tokens and the user's list together.
            if (t - m_tokens.value(token).lastUse <= m_limits.tokenIdleMs)
                return false;
            m_tokens.remove(token);
            return true;
        });
        // Users left with no tokens are erased, so m_tokensByUser holds only users with live
        // tokens.
        it = list.isEmpty() ? m_tokensByUser.erase(it) : std::next(it);
    }
}

// Refreshes the idle clock of a token that is still in the table; an unknown token is ignored. It
// takes no lock itself and is called from inquire under the mutex.
void HostEngine::touch(const QByteArray& token) {
    const auto it = m_tokens.find(token);
    if (it != m_tokens.end())
        it->lastUse = now();
}

int HostEngine::tokenCount() const {
    QMutexLocker lock(&m_mutex);
    return int(m_tokens.size());
}

// Validates a token for Open: it must exist, belong to the named user (case-insensitive) and not
// be idle past the limit. Each use pushes its expiry forward.
std::optional<SessionInfo> HostEngine::session(const QByteArray& token, const QString& user) {
    QMutexLocker lock(&m_mutex);
    const auto it = m_tokens.find(token);
    if (it == m_tokens.end() || it->info.user.compare(user.trimmed(), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const qint64 t = now();
    // An expired token is removed right away instead of waiting for the next sweep in
    // expireTokens.
    if (t - it->lastUse > m_limits.tokenIdleMs) {
        m_tokensByUser[it->info.cmf + QLatin1Char('|') + it->info.user].removeAll(token);
        m_tokens.erase(it);
        return std::nullopt;
    }
    // A user marked openRefused can log on but never opens a session; the token stays in the
    // table.
    const HostDealer* d = dealer(it->info.cmf);
    if (d)
        for (const HostUser& u : d->users)
            if (u.id == it->info.user && u.openRefused)
                return std::nullopt;
    it->lastUse = t;
    return it->info;
}

// The access string is checked before the user; an unknown user and a wrong old password end in
// the same message.
ChangeOutcome HostEngine::changePassword(const QString& cmf, const QString& user, const QString& oldPassword,
                                         const QString& newPassword, const QString& access) {
    QMutexLocker lock(&m_mutex);
    HostDealer* d = dealer(cmf.trimmed());
    if (!d)
        return {false, QStringLiteral("The CMF number %1 is not known to the host.").arg(cmf.trimmed())};
    if (!d->accessStrings.isEmpty() && !d->accessStrings.contains(access))
        return {false,
                QStringLiteral("This program is not authorised to use the host (access string refused).")};
    for (HostUser& u : d->users) {
        if (u.id.compare(user.trimmed(), Qt::CaseInsensitive) != 0)
            continue;
        // Breaking out of the loop falls through to the shared "not correct" message, so a wrong
        // old password cannot be told apart from an unknown user.
        if (u.password != oldPassword)
            break;
        if (!validPassword(newPassword))
            return {false, QStringLiteral("The new password must have 5 to 8 letters or digits.")};
        if (newPassword == oldPassword)
            return {false, QStringLiteral("The new password must differ from the old one.")};
        u.password = newPassword;
        return {true, {}};
    }
    return {false, QStringLiteral("The user ID or the old password is not correct.")};
}

void HostEngine::setGlobalFault(std::optional<HostFault> fault) {
    QMutexLocker lock(&m_mutex);
    m_globalFault = std::move(fault);
}

// Fills group 1 of a reply from the session and the request, stamping the current local date and
// time. Item 3 of the request is cut to 8 characters and item 10 to 5.
void HostEngine::header(RecordBuilder& b, const SessionInfo& s, const RecordText& req, const QString& status,
                        const QString& titleNumber) const {
    const QDateTime now = QDateTime::currentDateTime();
    b.setField(QStringLiteral("StateCode"), QStringLiteral("TN02"));
    b.setField(QStringLiteral("CompCode"), s.cmf);
    b.set(1, 3, req.item(1, 3).left(8));
    b.setField(QStringLiteral("UserId"), s.user);
    // Item 5 (the password) is never sent back.
    b.setField(QStringLiteral("TranType"), latin1(req.item(1, 6)));
    b.setField(QStringLiteral("Status"), status);
    b.setField(QStringLiteral("ProcDate"), now.date().toString(QStringLiteral("yyyyMMdd")));
    b.setField(QStringLiteral("TitleNum"), titleNumber);
    b.set(1, 10, req.item(1, 10).left(5));
    b.setField(QStringLiteral("LumRef"), req.item(1, 12).isEmpty() ? s.stateId : latin1(req.item(1, 12)));
    b.setField(QStringLiteral("MiscProcDate"), now.time().toString(QStringLiteral("HHmmss")));
    // The sequence number, padded to nine digits: the 42nd inquiry gives R000000042.
    b.setField(QStringLiteral("MiscRef"), QStringLiteral("R%1").arg(m_sequence, 9, 10, QLatin1Char('0')));
    b.setField(QStringLiteral("ProcLevel"), QStringLiteral("1"));
    // Groups 2 and 3 carry the request back as sent.
    for (int i = 1; i <= 8; ++i)
        b.set(2, i, req.item(2, i));
    for (int i = 1; i <= 3; ++i)
        b.set(3, i, req.item(3, i));
}

// Builds a vehicle reply. Status "2" or "A" carries the header only; a missing vehicle under any
// other status adds the not-found text as message 1 when that text is non-empty.
QByteArray HostEngine::vehicleReply(const SessionInfo& s, const RecordText& req, const QString& status,
                                    const HostVehicle* v, const QString& notFound) const {
    RecordBuilder b;
    header(b, s, req, status, v ? v->titleNumber : QString());
    const bool withData = status != QLatin1String("2") && status != QLatin1String("A");
    // A vehicle that was found but staged with status "2" still gets its title number into the
    // header, because header() ran before this test.
    if (!v || !withData) {
        if (withData && !notFound.isEmpty())
            b.setField(QStringLiteral("S8Message1"), notFound);
        return b.build();
    }
    auto f = [&b](const char* name, const QString& value) { b.setField(QString::fromLatin1(name), value); };
    f("S2PlateNumber", v->plate);
    f("S2TitleNumber", v->titleNumber);
    f("S2VehicleMake", v->make);
    f("S2VIN", v->vin);
    if (!v->owners.isEmpty())
        f("S2Name", v->owners.first().name);
    f("S4TitleNumber", v->titleNumber);
    f("S4DateTitleEstablished", v->titleDate);
    f("S4DateStatusChange", v->statusChangeDate);
    f("S4LicenseNumber", v->plate);
    f("S4LastIssueRenTranDate", v->lastRenewalDate);
    f("S4DealerNumber", v->odometerBrand);
    f("S4Odometer", v->odometer);
    f("S4OdometerLastRenual", v->odometer);
    f("S4OdometerPreviousRenual", v->odometerPrevious);
    f("S4VehicleModelYear", v->modelYear);
    f("S4VehicleMakeBodyStyle", v->bodyStyle);
    f("S4VIN", v->vin);
    f("S4EmptyGrossWeight", v->weight);
    f("S4CityCounty", v->county);
    f("S4MotorPower", v->fuel);
    f("S4ExpirationDate", v->expirationDate);
    f("S4VehicleColor", v->color);
    f("S4VehicleDoorsSeats", v->companyVehicleNumber);
    f("S4EngineCylinders", v->cylinders);
    f("S4SafetyInspectDate", v->safetyInspectDate);
    f("S4SafetyInspectCode", v->decal);
    f("S4EmisInspectionDate", v->emissionsDate);
    f("S4EmisInspectionStatus", v->emissionsStatus);
    if (!v->owners.isEmpty()) {
        const HostOwner& o = v->owners.first();
        f("S5FirstOwnerDOB", o.dob);
        f("S5FirstOwnerType", o.type);
        f("S5OwnerNameAndDL", o.name + QLatin1Char(':') + o.dlNumber);
        f("S5OwnerStreet1", o.street1);
        f("S5OwnerStreet2", o.street2);
        f("S5OwnerCityStateZip", o.cityStateZip);
        f("S5ResidStreet1", o.street1);
        f("S5ResidStreet2", o.street2);
        f("S5ResidCityStateZip", o.cityStateZip);
    }
    if (v->owners.size() > 1) {
        const HostOwner& o = v->owners.at(1);
        f("S5SecondOwnerDOB", o.dob);
        f("S5SecondOwnerType", o.type);
        f("S5CoOwnerNameAndDL", o.name + QLatin1Char(':') + o.dlNumber);
    }
    f("S5OwnershipRights", v->ownershipRights);
    // Liens: the layout puts the four lienholders' lines in different items.
    static const char* const kLien[4][5] = {
        {"S6Date1stLien", "S6CodeName1stLienholder", "S62ndLine1stLienholder", "S63rdLine1stLienholder",
         "S6Status1stLienholder"},
        {"S6Date2ndLien", "S6CodeName2ndLienholder", "S62ndLine2ndLienholder", "S63rdLine2ndLienholder",
         "S6Status2ndLienholder"},
        {"S6Date3rdLien", "S61stLine3rdLienholder", "S62ndLine3rdLienholder", "S63rdLine3rdLienholder",
         "S6Status3rdLienholder"},
        {"S6Date4thLien", "S61stLine4thLienholder", "S62ndLine4thLienholder", "S63rdLine4thLienholder",
         "S6Status4thLienHolder"}};
    for (int i = 0; i < qMin(4, int(v->liens.size())); ++i) {
        const HostLien& l = v->liens.at(i);
        f(kLien[i][0], l.date);
        f(kLien[i][1], l.holder);
        f(kLien[i][2], l.line2);
        f(kLien[i][3], l.line3);
        f(kLien[i][4], l.status);
    }
    // The amount items carry the states the vehicle was titled in before.
    static const char* const kPrevStates[5] = {"S6Amount1stLien", "S6Amount2ndLien", "S6Amount3rdLien",
                                               "S6Amount4thLien", "S6AdditionalLiens"};
    for (int i = 0; i < qMin(5, int(v->previousTitleStates.size())); ++i)
        f(kPrevStates[i], v->previousTitleStates.at(i));
    f("S6InsuranceCompanyCode", v->insuranceCode);
    f("S6InsuranceCompanyName", v->insuranceName);
    f("S6InsurancePolicyNumber", v->insurancePolicy);
    f("S6InsuranceStatus", v->insuranceStatus);
    for (int i = 0; i < qMin(10, int(v->conditions.size())); ++i)
        b.setField(QStringLiteral("S7DescCondition%1").arg(i + 1), v->conditions.at(i));
    for (int i = 0; i < qMin(10, int(v->messages.size())); ++i)
        b.setField(QStringLiteral("S8Message%1").arg(i + 1), v->messages.at(i));
    // Extra items from the data set are set last, after every fixed item above.
    for (auto it = v->fields.begin(); it != v->fields.end(); ++it)
        b.setField(it.key(), it.value());
    return b.build();
}

// Works like vehicleReply for a driver licence: the same header, the same header-only cases, and
// the same not-found message. The licence's status codes go into the two owner-type items.
QByteArray HostEngine::licenceReply(const SessionInfo& s, const RecordText& req, const QString& status,
                                    const HostLicence* l, const QString& notFound) const {
    RecordBuilder b;
    header(b, s, req, status, QString());
    const bool withData = status != QLatin1String("2") && status != QLatin1String("A");
    if (!l || !withData) {
        if (withData && !notFound.isEmpty())
            b.setField(QStringLiteral("S8Message1"), notFound);
        return b.build();
    }
    b.setField(QStringLiteral("S2DLNumber"), l->number);
    b.setField(QStringLiteral("S2Name"), l->name);
    b.setField(QStringLiteral("S5FirstOwnerDOB"), l->dob);
    b.setField(QStringLiteral("S5FirstOwnerType"), l->status);
    b.setField(QStringLiteral("S5SecondOwnerType"), l->commercialStatus);
    b.setField(QStringLiteral("S5OwnerNameAndDL"), l->name + QLatin1Char(':') + l->number);
    b.setField(QStringLiteral("S5OwnerStreet1"), l->street);
    b.setField(QStringLiteral("S5OwnerCityStateZip"), l->cityStateZip);
    for (int i = 0; i < qMin(10, int(l->conditions.size())); ++i)
        b.setField(QStringLiteral("S7DescCondition%1").arg(i + 1), l->conditions.at(i));
    for (int i = 0; i < qMin(10, int(l->messages.size())); ++i)
        b.setField(QStringLiteral("S8Message%1").arg(i + 1), l->messages.at(i));
    for (auto it = l->fields.begin(); it != l->fields.end(); ++it)
        b.setField(it.key(), it.value());
    return b.build();
}

// The checks run in this order: request size, end mark, state code, CMF number, transaction type,
// then the inquiry value; each failure returns a host message and never a record.
HostAnswer HostEngine::inquire(const SessionInfo& s, const QString& cmf, const QString& tranCode,
                               const QByteArray& record) {
    QMutexLocker lock(&m_mutex);
    // The sequence number grows on every inquiry, even one refused below, so MiscRef values can
    // skip numbers.
    ++m_sequence;
    touch(s.token);
    auto message = [](const QString& text) {
        return HostAnswer{HostAnswer::Kind::HostMessage, text.toLatin1(), 0};
    };
    Q_UNUSED(tranCode);
    // The size is tested before parsing, so an oversized record is never parsed.
    if (record.size() > kMaxRequest)
        return message(QStringLiteral("REQUEST RECORD TOO LONG."));
    const RecordText req = RecordText::parse(record);
    if (!req.complete())
        return message(QStringLiteral("REQUEST RECORD IS NOT COMPLETE (NO END MARK)."));
    if (req.item(1, 1) != "TN02")
        return message(
            QStringLiteral("STATE CODE %1 IS NOT SERVED BY THIS HOST.").arg(latin1(req.item(1, 1))));
    const QString recordCmf = latin1(req.item(1, 2)).trimmed();
    // Both the CMF number sent with the call and the one inside the record must match the
    // session's dealer.
    if (cmf.trimmed().compare(s.cmf, Qt::CaseInsensitive) != 0 ||
        recordCmf.compare(s.cmf, Qt::CaseInsensitive) != 0)
        return message(QStringLiteral("CMF NUMBER %1 IS NOT AUTHORISED FOR THIS SESSION.")
                           .arg(recordCmf.isEmpty() ? cmf.trimmed() : recordCmf));
    if (req.item(1, 6) != "TINQ")
        return message(QStringLiteral("TRANSACTION TYPE %1 IS NOT SUPPORTED.").arg(latin1(req.item(1, 6))));

    const QString vin = latin1(req.item(2, 5)).trimmed().toUpper();
    const QString plate = latin1(req.item(2, 2)).trimmed().toUpper();
    const QString dln = latin1(req.item(2, 7)).trimmed().toUpper();
    // A VIN wins over a plate, and a plate over a licence number; whichever is chosen is also the
    // key for a per-value fault.
    const QString value = !vin.isEmpty() ? vin : !plate.isEmpty() ? plate : dln;
    if (value.isEmpty())
        return message(QStringLiteral("THE REQUEST NAMES NO VIN, PLATE OR LICENCE NUMBER."));

    // A fault staged for this value replaces the global fault completely; the two never combine.
    std::optional<HostFault> fault = m_globalFault;
    if (const auto it = m_data.faults.constFind(value); it != m_data.faults.constEnd())
        fault = *it;

    HostAnswer answer;
    // HostMessage, Garbage and Result faults answer without looking anything up. Delay and Drop
    // keep the normal reply, only timed or delivered differently.
    if (fault) {
        switch (fault->kind) {
        case HostFault::Kind::HostMessage:
            return message(fault->text);
        case HostFault::Kind::Garbage:
            return {HostAnswer::Kind::Garbage, garbage(), 0};
        case HostFault::Kind::Result:
            return {HostAnswer::Kind::Result, QByteArray::number(fault->result), 0};
        case HostFault::Kind::Delay:
            answer.delayMs = fault->ms;
            break;
        case HostFault::Kind::Drop:
            answer.kind = HostAnswer::Kind::Drop;
            break;
        default:
            break;
        }
    }

    QString status;
    if (!vin.isEmpty()) {
        const auto it = m_byVin.constFind(vin);
        const HostVehicle* v = it == m_byVin.constEnd() ? nullptr : &m_data.vehicles.at(*it);
        // A VIN that was found gives status 0 without the check-digit test; an unknown VIN gives 3
        // if vinRejected refuses it and 1 otherwise.
        status = v ? QStringLiteral("0") : vinRejected(vin) ? QStringLiteral("3") : QStringLiteral("1");
        if (fault && fault->kind == HostFault::Kind::Status)
            status = fault->text;
        answer.data =
            vehicleReply(s, req, status, v,
                         vinRejected(vin) ? QStringLiteral("VIN %1 FAILED VIN ANALYSIS.").arg(vin)
                                          : QStringLiteral("NO TITLE RECORD ON FILE FOR VIN %1.").arg(vin));
    } else if (!plate.isEmpty()) {
        const auto it = m_byPlate.constFind(plate);
        const HostVehicle* v = it == m_byPlate.constEnd() ? nullptr : &m_data.vehicles.at(*it);
        status = v ? QStringLiteral("0") : QStringLiteral("1");
        if (fault && fault->kind == HostFault::Kind::Status)
            status = fault->text;
        answer.data = vehicleReply(s, req, status, v,
                                   QStringLiteral("NO REGISTRATION ON FILE FOR PLATE %1.").arg(plate));
    } else {
        const auto it = m_byLicence.constFind(dln);
        const HostLicence* l = it == m_byLicence.constEnd() ? nullptr : &m_data.licences.at(*it);
        status = l ? QStringLiteral("0") : QStringLiteral("1");
        if (fault && fault->kind == HostFault::Kind::Status)
            status = fault->text;
        answer.data = licenceReply(s, req, status, l,
                                   QStringLiteral("NO DRIVER LICENSE ON FILE FOR NUMBER %1.").arg(dln));
    }
    // A record fault replaces the finished reply, so the real reply is still built first and can
    // serve as its base.
    if (fault && fault->kind == HostFault::Kind::Record)
        answer.data = faultyRecord(fault->text, answer.data, s, value);
    // The reply's final '%' is swapped for '^' and padding, then put back at the end.
    if (fault && fault->kind == HostFault::Kind::Oversize) {
        answer.data.chop(1); // the '%'
        answer.data.append('^');
        // "OVERFLOW DATA$" is 14 bytes, so the padding can run up to 13 bytes past kOversizeLength
        // - 1, and the finished record is at least kOversizeLength long.
        while (answer.data.size() < kOversizeLength - 1)
            answer.data.append("OVERFLOW DATA$");
        answer.data.append('%');
    }
    return answer;
}

// Builds the bad record a "record=" fault asks for, as listed with kRecordFaults; a name it does
// not know returns the reply unchanged.
QByteArray HostEngine::faultyRecord(const QString& what, const QByteArray& reply, const SessionInfo& s,
                                     const QString& value) const {
    if (what == QLatin1String("garbage")) {
        // The same bytes for the same value, on the demo host and the server.
        quint32 seed = 2166136261u;
        // A 32-bit FNV-1a hash of the value's Latin-1 bytes seeds a linear congruential generator;
        // each byte takes bits 16 to 23 of the next state.
        for (char c : value.toLatin1())
            seed = (seed ^ quint8(c)) * 16777619u;
        QByteArray bytes(4000, '\0');
        for (char& c : bytes)
            c = char((seed = seed * 1103515245u + 12345u) >> 16);
        return bytes;
    }
    if (what == QLatin1String("separators")) {
        QList<int> items; // per group
        // Finds the highest item number of each group in the reply layout, so the empty record has
        // exactly as many separators as a full reply.
        for (const ReplyItem& it : replyLayout()) {
            items.resize(qMax(items.size(), qsizetype(it.group)));
            items[it.group - 1] = qMax(items[it.group - 1], it.item);
        }
        QList<QByteArray> groups;
        // A group of n items needs n - 1 '$' separators: layout groups of 3 and 2 items give
        // "$$^$%".
        for (int n : items)
            groups.append(QByteArray(n - 1, '$'));
        return groups.join('^') + '%';
    }
    if (what == QLatin1String("other")) {
        // Another vehicle's reply, as an inquiry with control number OTHER gets it.
        const HostVehicle* other = nullptr;
        // Picks the first vehicle whose VIN and plate both differ from the asked value.
        for (const HostVehicle& v : m_data.vehicles)
            if (v.vin.compare(value, Qt::CaseInsensitive) != 0 && v.plate.compare(value, Qt::CaseInsensitive) != 0) {
                other = &v;
                break;
            }
        // When every vehicle matches the value, or there are none, a fixed VIN is used and the
        // reply carries status 1 with no vehicle data.
        const QByteArray vin = other ? other->vin.toLatin1() : QByteArray("1ZNCASE0XRN000101");
        // A request made up for the other vehicle: group 1 has state code, CMF and TINQ in items
        // 1, 2 and 6, group 2 has the VIN in item 5, and group 3 has OTHER and the VIN.
        const RecordText req =
            RecordText::parse("TN02$" + s.cmf.toLatin1() + "$$$$TINQ^$$$$" + vin + "^OTHER$" + vin + "%");
        return vehicleReply(s, req, other ? QStringLiteral("0") : QStringLiteral("1"), other, {});
    }
    if (what == QLatin1String("echo")) {
        // The control number of this request, the value of another.
        QByteArray another = value.toLatin1();
        std::reverse(another.begin(), another.end());
        return withItems(reply, {{3, 2, another + "X"}});
    }
    // Integer halving drops the end mark: a 901-byte reply keeps its first 450 bytes.
    if (what == QLatin1String("cut"))
        return reply.left(reply.size() / 2);
    // "99999999" has no valid month or day, and "ABCDEF" has no digits at all.
    if (what == QLatin1String("unreadable"))
        return withItems(reply, {{1, 8, "99999999"}, {1, 15, "ABCDEF"}});
    return reply;
}

// Turns one request frame into one response frame. It checks the frame type and its exact field
// count, then calls the engine; a malformed frame gets an Error and the connection is closed after
// it.
HostConnection::Response HostConnection::handle(const wire::Frame& req) {
    using wire::MsgType;
    Response r;
    auto refuse = [&r](const char* code, const QString& reason) {
        r.frame.type = MsgType::Refused;
        r.frame.fields = {QByteArray(code), reason.toLatin1()};
    };
    auto field = [&req](int i) { return QString::fromLatin1(req.field(i)); };
    auto error = [&r](const char* text) {
        r.frame.type = MsgType::Error;
        r.frame.fields = {QByteArray(text)};
        r.closeAfter = true;
    };
    static const QHash<MsgType, int> kFieldCount = {{MsgType::Logon, 4},
                                                    {MsgType::Open, 3},
                                                    {MsgType::SendRcv, 3},
                                                    {MsgType::ChangePassword, 5},
                                                    {MsgType::Close, 0}};
    if (!wire::isRequest(req.type)) {
        error("unexpected frame type");
        return r;
    }
    // Types that are missing from the table get -1, which no field count can equal, so they are
    // refused here as malformed.
    if (req.fields.size() != kFieldCount.value(req.type, -1)) {
        error("malformed request");
        return r;
    }
    switch (req.type) {
    case MsgType::Logon: {
        const LogonOutcome o = m_engine.logon(field(0), field(1), field(2), field(3));
        switch (o.kind) {
        case LogonOutcome::Kind::Accepted:
            r.frame.type = MsgType::Ok;
            r.frame.fields = {o.token};
            // Each message is cut to 4000 bytes, and messages beyond wire::kMaxFields fields,
            // token included, are dropped from the end.
            for (const QString& m : o.messages)
                r.frame.fields.append(m.toLatin1().left(4000));
            while (r.frame.fields.size() > wire::kMaxFields)
                r.frame.fields.removeLast();
            break;
        case LogonOutcome::Kind::UnknownDealer:
            refuse(refusal::kUnknownDealer, o.reason);
            break;
        case LogonOutcome::Kind::BadCredentials:
            refuse(refusal::kBadCredentials, o.reason);
            break;
        case LogonOutcome::Kind::AccessRefused:
            refuse(refusal::kAccess, o.reason);
            break;
        case LogonOutcome::Kind::BadRequest:
            refuse(refusal::kRequest, o.reason);
            break;
        }
        break;
    }
    case MsgType::Open: {
        // The session is kept per connection; a failed Open clears any session opened earlier on
        // it.
        m_session = m_engine.session(req.field(0), field(1));
        if (m_session)
            r.frame.type = MsgType::Ok;
        else
            refuse(refusal::kSession,
                   QStringLiteral("The logon session is not known to the host. Log on again."));
        break;
    }
    case MsgType::SendRcv: {
        if (!m_session) {
            refuse(refusal::kSession, QStringLiteral("No session is open on this connection."));
            break;
        }
        // The session copy made at Open is sent along, and inquire only refreshes the token's idle
        // time; the checks of Open are not repeated here.
        const HostAnswer a = m_engine.inquire(*m_session, field(0), field(1), req.field(2));
        r.delayMs = a.delayMs;
        switch (a.kind) {
        case HostAnswer::Kind::Record:
            r.frame.type = MsgType::Record;
            r.frame.fields = {a.data};
            break;
        case HostAnswer::Kind::HostMessage:
            r.frame.type = MsgType::HostMessage;
            r.frame.fields = {a.data};
            break;
        case HostAnswer::Kind::Result:
            r.frame.type = MsgType::Result;
            r.frame.fields = {a.data};
            break;
        // A dropped or garbled reply is still sent as a Record frame, and its delivery mode tells
        // the sender how to mangle it; the connection is closed afterwards.
        case HostAnswer::Kind::Drop:
            r.frame.type = MsgType::Record;
            r.frame.fields = {a.data};
            r.delivery = Response::Delivery::DropMidway;
            r.closeAfter = true;
            break;
        case HostAnswer::Kind::Garbage:
            r.frame.type = MsgType::Record;
            r.frame.fields = {a.data};
            r.delivery = Response::Delivery::Garbage;
            r.closeAfter = true;
            break;
        }
        break;
    }
    case MsgType::ChangePassword: {
        const ChangeOutcome o = m_engine.changePassword(field(0), field(1), field(2), field(3), field(4));
        if (o.ok)
            r.frame.type = MsgType::Ok;
        else
            refuse(refusal::kPassword, o.reason);
        break;
    }
    // Closing forgets this connection's session but leaves the token in the engine, so the token
    // can still open another session until it expires.
    case MsgType::Close:
        m_session.reset();
        r.frame.type = MsgType::Ok;
        r.closeAfter = true;
        break;
    default:
        error("unexpected frame type");
        break;
    }
    return r;
}

} // namespace hostsim
