#pragma once
// The simulated state host: logons, password changes and inquiries against
// its data set, with the faults it has been told to stage. Thread-safe; one
// engine serves every connection of a server, or the library's demo host.
#include "HostData.h"
#include "HostRecord.h"
#include "HostWire.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QSet>

#include <optional>

namespace hostsim {

struct LogonOutcome {
    enum class Kind { Accepted, UnknownDealer, BadCredentials, AccessRefused, BadRequest };
    Kind kind = Kind::BadRequest;
    QString reason;       // for a refusal: the text the user sees
    QByteArray token;     // for an acceptance: the session token
    QStringList messages; // host messages not delivered to this user before
};

struct ChangeOutcome {
    bool ok = false;
    QString reason;
};

struct SessionInfo {
    QString cmf;
    QString user;
    QString stateId;
};

// The host's answer to one request record.
struct HostAnswer {
    enum class Kind { Record, HostMessage, Drop, Garbage };
    Kind kind = Kind::Record;
    QByteArray data; // the reply record, or the host message text
    int delayMs = 0; // wait this long before answering
};

// Reason codes of a refusal on the wire.
namespace refusal {
inline constexpr const char* kUnknownDealer = "DEALER";
inline constexpr const char* kBadCredentials = "CREDENTIALS";
inline constexpr const char* kAccess = "ACCESS";
inline constexpr const char* kPassword = "PASSWORD";
inline constexpr const char* kSession = "SESSION";
inline constexpr const char* kRequest = "REQUEST";
} // namespace refusal

class HostEngine {
public:
    explicit HostEngine(HostData data);

    LogonOutcome logon(const QString& cmf, const QString& user, const QString& password,
                       const QString& access);
    // The session a token stands for, when it belongs to that user.
    std::optional<SessionInfo> session(const QByteArray& token, const QString& user) const;
    ChangeOutcome changePassword(const QString& cmf, const QString& user, const QString& oldPassword,
                                 const QString& newPassword, const QString& access);
    // Answers one request record of a session.
    HostAnswer inquire(const SessionInfo& session, const QString& cmf, const QString& tranCode,
                       const QByteArray& record);

    // A fault staged for every inquiry (on top of those of the data set).
    void setGlobalFault(std::optional<HostFault> fault);

    // Largest request record the host reads.
    static constexpr int kMaxRequest = 4096;
    // Length of the reply the "oversize" fault sends.
    static constexpr int kOversizeLength = 6000;

private:
    const HostDealer* dealer(const QString& cmf) const;
    HostDealer* dealer(const QString& cmf);
    QByteArray vehicleReply(const SessionInfo& s, const RecordText& req, const QString& status,
                            const HostVehicle* v, const QString& notFound) const;
    QByteArray licenceReply(const SessionInfo& s, const RecordText& req, const QString& status,
                            const HostLicence* l, const QString& notFound) const;
    void header(RecordBuilder& b, const SessionInfo& s, const RecordText& req, const QString& status,
                const QString& titleNumber) const;

    mutable QMutex m_mutex;
    HostData m_data;
    QHash<QString, int> m_byVin;
    QHash<QString, int> m_byPlate;
    QHash<QString, int> m_byLicence;
    QHash<QByteArray, SessionInfo> m_sessions;
    QList<QByteArray> m_sessionOrder;
    QSet<QString> m_delivered; // "cmf|user|message index" already delivered
    std::optional<HostFault> m_globalFault;
    quint64 m_sequence = 0;
};

// One connection's (or the demo host's) conversation with the engine: it
// takes request frames and gives the frames to answer with.
class HostConnection {
public:
    struct Response {
        enum class Delivery { Normal, DropMidway, Garbage };
        wire::Frame frame;
        int delayMs = 0;
        Delivery delivery = Delivery::Normal;
        bool closeAfter = false;
    };

    explicit HostConnection(HostEngine& engine) : m_engine(engine) {}
    Response handle(const wire::Frame& request);
    bool hasSession() const { return m_session.has_value(); }

private:
    HostEngine& m_engine;
    std::optional<SessionInfo> m_session;
};

} // namespace hostsim
