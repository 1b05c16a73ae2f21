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

#include <functional>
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
    QByteArray token; // the logon token the session was opened with
};

// How long logon tokens live. A token is good until it has gone unused (by
// an Open or an inquiry) for tokenIdleMs, or until its user has logged on
// tokensPerUser more times since it was last used; one user's logons never
// touch another user's tokens.
struct TokenLimits {
    int tokensPerUser = 64;
    qint64 tokenIdleMs = 24LL * 60 * 60 * 1000;
};

// The host's answer to one request record.
struct HostAnswer {
    enum class Kind { Record, HostMessage, Drop, Garbage, Result };
    Kind kind = Kind::Record;
    QByteArray data; // the reply record, the host message text, or the result in decimal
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
    explicit HostEngine(HostData data, TokenLimits limits = {});

    LogonOutcome logon(const QString& cmf, const QString& user, const QString& password,
                       const QString& access);
    // The session a token stands for, when it belongs to that user and is
    // still good; using it keeps it alive.
    std::optional<SessionInfo> session(const QByteArray& token, const QString& user);
    // Tokens held at the moment (all users).
    int tokenCount() const;
    // The clock of the token limits, in milliseconds (tests set their own).
    void setClock(std::function<qint64()> msNow);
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
    // The record a "record=" fault sends instead of the reply.
    QByteArray faultyRecord(const QString& what, const QByteArray& reply, const SessionInfo& s,
                            const QString& value) const;

    struct Token {
        SessionInfo info;
        qint64 lastUse = 0;
    };
    // Drops the tokens unused for longer than the limit; the caller holds the mutex.
    void expireTokens(qint64 now);
    void touch(const QByteArray& token);
    qint64 now() const;

    mutable QMutex m_mutex;
    HostData m_data;
    TokenLimits m_limits;
    std::function<qint64()> m_clock;
    QHash<QString, int> m_byVin;
    QHash<QString, int> m_byPlate;
    QHash<QString, int> m_byLicence;
    QHash<QByteArray, Token> m_tokens;
    QHash<QString, QList<QByteArray>> m_tokensByUser; // "cmf|user" -> its tokens
    qint64 m_lastSweep = 0;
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
