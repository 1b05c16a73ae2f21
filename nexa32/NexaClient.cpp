/*
 * Keeps the process's one host client: the logon token and names, the open session and its
 * transport, all guarded by one mutex. logon() and changePassword() each use a short-lived
 * connection of their own through oneShot(). open() needs an earlier accepted logon for the same
 * user and builds the lasting transport in reconnect(). sendReceive() reuses that transport,
 * rebuilds it when it is gone or no longer connected, and turns each host answer into a one-byte
 * result through storeAnswer(), the only code here that writes the caller's buffer. close() ends
 * the session but keeps the logon, while forget() and reset() drop both.
 */
#include "NexaClient.h"

#include "HostRecord.h"
#include "Nexa32.h"

#include <cstring>

namespace nexa {

using hostsim::wire::Frame;
using hostsim::wire::MsgType;

namespace {

// Gives the words used in log lines for a transport result; a value outside the enum gives an
// empty string.
QString describe(TxResult r) {
    switch (r) {
    case TxResult::Ok:
        return QStringLiteral("ok");
    case TxResult::ConnectFailed:
        return QStringLiteral("connection failed");
    case TxResult::SendFailed:
        return QStringLiteral("send failed");
    case TxResult::ReceiveFailed:
        return QStringLiteral("receive failed");
    case TxResult::Timeout:
        return QStringLiteral("time-out");
    case TxResult::OutOfStep:
        return QStringLiteral("out of step");
    }
    return {};
}

// How long Close waits for the host's acknowledgement before it drops the
// connection: the program calls it on its user-interface thread.
constexpr int kCloseWaitMs = 1000;

// The text put before a host message in the exchange buffer (bytes 0 to 5).
constexpr char kHostMessageMark[6] = {'H', 'O', 'S', 'T', 'M', ' '};

} // namespace

// A function-local static: built on the first call, one per process, with its construction made
// thread-safe by the C++11 rules for local statics.
Client& Client::instance() {
    static Client c;
    return c;
}

TxResult Client::oneShot(const Frame& request, Frame& answer, QString* why) {
    // Settings are loaded afresh and a transport of its own is made on each call, so m_transport
    // and the open session are neither used nor changed.
    const Settings s = Settings::load();
    std::unique_ptr<Transport> t = makeTransport(s, why);
    if (!t)
        return TxResult::ConnectFailed;
    TxResult r = t->connect(why);
    if (r == TxResult::Ok)
        r = t->exchange(request, answer, why);
    // Disconnect runs on every path once a transport was made, also when connect itself failed.
    t->disconnect();
    return r;
}

Client::Logon Client::logon(const QString& cmf, const QString& user, const QString& password,
                            const QString& access, QString* reason) {
    QMutexLocker lock(&m_mutex);
    // A new logon ends whatever was there before.
    forget();

    // The old logon was forgotten before the host answers, so a refused or unreachable logon
    // leaves nobody logged on.
    Frame req{MsgType::Logon, {cmf.toLatin1(), user.toLatin1(), password.toLatin1(), access.toLatin1()}};
    Frame ans;
    QString why;
    const TxResult r = oneShot(req, ans, &why);
    if (r != TxResult::Ok) {
        log(QStringLiteral("Logon CMF %1 user %2: host not reachable (%3: %4)")
                .arg(cmf, user, describe(r), why));
        if (reason)
            *reason = QStringLiteral("The host cannot be reached (%1).").arg(why);
        return Logon::Unreachable;
    }
    // Accepted needs an Ok answer whose first field, the token, is non-empty; each further field
    // is one host message text, so fields {token, "A", "B"} store two messages.
    if (ans.type == MsgType::Ok && !ans.fields.isEmpty() && !ans.field(0).isEmpty()) {
        m_cmf = cmf;
        m_user = user;
        m_token = ans.field(0);
        m_access = access;
        QStringList texts;
        for (int i = 1; i < ans.fields.size(); ++i)
            texts.append(QString::fromLatin1(ans.field(i)));
        log(QStringLiteral("Logon CMF %1 user %2: accepted, %3 new host message(s)")
                .arg(cmf, user)
                .arg(texts.size()));
        // The mutex is released before messages::add, so the message store is written outside the
        // client's lock, after the logon state is complete.
        lock.unlock();
        messages::add(cmf, user, texts);
        return Logon::Accepted;
    }
    // A Refused answer's reason comes from field 1 while the log shows field 0; any other answer,
    // including Ok without a token, is reported as unexpected.
    const QString text = ans.type == MsgType::Refused ? QString::fromLatin1(ans.field(1))
                                                      : QStringLiteral("The host gave an unexpected answer.");
    log(QStringLiteral("Logon CMF %1 user %2: refused (%3)")
            .arg(cmf, user, QString::fromLatin1(ans.field(0))));
    if (reason)
        *reason = text;
    return Logon::Refused;
}

// Called from open() and sendReceive() with the mutex held. It reloads the settings into
// m_settings and sends Open with the stored token, user and access; on any failure m_transport is
// left null, which makes sendReceive() call here again next time. m_sessionOpen is not touched.
unsigned char Client::reconnect() {
    QString why;
    m_settings = Settings::load();
    m_transport = makeTransport(m_settings, &why);
    if (!m_transport) {
        log(QStringLiteral("Open: %1").arg(why));
        return NEXA_RC_COMM_FAILURE;
    }
    TxResult r = m_transport->connect(&why);
    Frame ans;
    if (r == TxResult::Ok)
        r = m_transport->exchange(Frame{MsgType::Open, {m_token, m_user.toLatin1(), m_access.toLatin1()}},
                                  ans, &why);
    if (r != TxResult::Ok) {
        log(QStringLiteral("Open on %1: %2 (%3)").arg(m_settings.describe(), describe(r), why));
        m_transport.reset();
        return NEXA_RC_COMM_FAILURE;
    }
    if (ans.type != MsgType::Ok) {
        log(QStringLiteral("Open on %1: refused (%2)")
                .arg(m_settings.describe(), QString::fromLatin1(ans.field(1))));
        m_transport->disconnect();
        m_transport.reset();
        return NEXA_RC_COMM_FAILURE;
    }
    return NEXA_RC_OPEN;
}

unsigned char Client::open(const QString& user, const QString& access) {
    QMutexLocker lock(&m_mutex);
    // Any earlier transport is dropped and the session flag cleared first, so a failed open leaves
    // no session at all.
    if (m_transport)
        m_transport->disconnect();
    m_transport.reset();
    m_sessionOpen = false;
    if (m_token.isEmpty()) {
        log(QStringLiteral("Open user %1: nobody is logged on").arg(user));
        return NEXA_RC_COMM_FAILURE;
    }
    // The user must be the logged-on one, ignoring case: "alice" opens the session of "ALICE". An
    // empty access string keeps the one given at logon.
    if (user.compare(m_user, Qt::CaseInsensitive) != 0) {
        log(QStringLiteral("Open user %1: the logged-on user is %2").arg(user, m_user));
        return NEXA_RC_COMM_FAILURE;
    }
    if (!access.isEmpty())
        m_access = access;
    const unsigned char rc = reconnect();
    if (rc == NEXA_RC_OPEN) {
        m_sessionOpen = true;
        log(QStringLiteral("Open user %1 on %2: session open").arg(user, m_settings.describe()));
    }
    return rc;
}

unsigned char Client::sendReceive(char* buffer, unsigned short* length, const QString& cmf,
                                  const QString& tranCode) {
    QMutexLocker lock(&m_mutex);
    if (!m_sessionOpen) {
        log(QStringLiteral("Send: no session is open"));
        return NEXA_RC_COMM_FAILURE;
    }
    // The request must be 1 to NEXA_BUFFER_SIZE bytes: a length of 0 or 4097 is refused before
    // anything is sent.
    if (!buffer || !length || *length == 0 || *length > NEXA_BUFFER_SIZE) {
        log(QStringLiteral("Send: no request, or a request longer than %1 bytes").arg(NEXA_BUFFER_SIZE));
        return NEXA_RC_TRANSMIT_ERROR;
    }
    // Something the host sent since the last answer answers no request: the
    // stream cannot be trusted, and this request is not sent on it.
    if (m_transport) {
        QString why;
        if (m_transport->check(&why) == TxResult::OutOfStep) {
            log(QStringLiteral("Send %1 bytes: out of step with the host (%2); the connection is "
                               "dropped and made again at the next call")
                    .arg(*length)
                    .arg(why));
            // With m_transport null, the next call rebuilds the connection through reconnect()
            // below.
            m_transport.reset();
            return NEXA_RC_RECEIVE_ERROR;
        }
    }
    // A connection lost by an earlier exchange is made again.
    if (!m_transport || !m_transport->isConnected()) {
        // A failed reconnect's result is returned as it is, while m_sessionOpen stays true, so a
        // later call tries again.
        const unsigned char rc = reconnect();
        if (rc != NEXA_RC_OPEN)
            return rc;
    }
    const QByteArray request(buffer, *length);
    Frame ans;
    QString why;
    // The SendRcv fields are the CMF, the transaction code, then the raw request bytes.
    const TxResult r = m_transport->exchange(
        Frame{MsgType::SendRcv, {cmf.toLatin1(), tranCode.toLatin1(), request}}, ans, &why);
    switch (r) {
    case TxResult::Ok:
        break;
    case TxResult::ConnectFailed:
        log(QStringLiteral("Send %1 bytes: %2").arg(*length).arg(why));
        return NEXA_RC_COMM_FAILURE;
    case TxResult::SendFailed:
        log(QStringLiteral("Send %1 bytes: transmit error (%2)").arg(*length).arg(why));
        return NEXA_RC_TRANSMIT_ERROR;
    case TxResult::ReceiveFailed:
    case TxResult::Timeout:
        log(QStringLiteral("Send %1 bytes: receive error (%2)").arg(*length).arg(why));
        return NEXA_RC_RECEIVE_ERROR;
    case TxResult::OutOfStep:
        log(QStringLiteral("Send %1 bytes: out of step with the host (%2); the connection is dropped "
                           "and made again at the next call")
                .arg(*length)
                .arg(why));
        return NEXA_RC_RECEIVE_ERROR;
    }
    QString note;
    const unsigned char rc = storeAnswer(ans, buffer, length, &note);
    // The log takes request.size(), the length sent, because storeAnswer may already have changed
    // *length.
    log(QStringLiteral("Send %1 bytes: %2").arg(request.size()).arg(note));
    // Any result other than a reply or a host message ends the connection; the transport object
    // stays, and the next call reconnects once isConnected() reports false.
    if (rc != NEXA_RC_REPLY && rc != NEXA_RC_HOST_MESSAGE)
        m_transport->disconnect();
    return rc;
}

unsigned char storeAnswer(const Frame& ans, char* buffer, unsigned short* length, QString* note) {
    auto say = [note](const QString& text) {
        if (note)
            *note = text;
    };
    switch (ans.type) {
    case MsgType::Record: {
        const QByteArray reply = ans.field(0);
        // A record must come as exactly one field of 1 to NEXA_BUFFER_SIZE bytes; the whole buffer
        // is zeroed first, so no earlier bytes trail the reply.
        if (ans.fields.size() != 1 || reply.isEmpty() || reply.size() > NEXA_BUFFER_SIZE) {
            say(QStringLiteral("receive error (reply of %1 bytes does not fit)").arg(reply.size()));
            return NEXA_RC_RECEIVE_ERROR;
        }
        std::memset(buffer, 0, NEXA_BUFFER_SIZE);
        std::memcpy(buffer, reply.constData(), size_t(reply.size()));
        *length = static_cast<unsigned short>(reply.size());
        // The status text only feeds the log note; it does not change the result.
        const QByteArray status = hostsim::RecordText::parse(reply).item(1, 7);
        say(QStringLiteral("reply of %1 bytes, status '%2'")
                .arg(reply.size())
                .arg(QString::fromLatin1(status)));
        return NEXA_RC_REPLY;
    }
    case MsgType::HostMessage: {
        // The text is cut to 4089 bytes, so the 6-byte mark plus the text end at byte 4094 at
        // most, leaving the zeroed last byte as a terminator. Example: "HELLO" gives "HOSTM
        // HELLO", length 11.
        const QByteArray text = ans.field(0).left(NEXA_BUFFER_SIZE - 7);
        std::memset(buffer, 0, NEXA_BUFFER_SIZE);
        std::memcpy(buffer, kHostMessageMark, 6);
        // The message ends at its first zero byte, whatever it carried.
        const qsizetype n = text.indexOf('\0') < 0 ? text.size() : text.indexOf('\0');
        std::memcpy(buffer + 6, text.constData(), size_t(n));
        *length = static_cast<unsigned short>(6 + n);
        say(QStringLiteral("host message: %1").arg(QString::fromLatin1(text.left(n))));
        return NEXA_RC_HOST_MESSAGE;
    }
    case MsgType::Refused:
        say(QStringLiteral("session refused (%1)").arg(QString::fromLatin1(ans.field(1))));
        return NEXA_RC_COMM_FAILURE;
    case MsgType::Result: {
        // A result the host staged; the buffer is left as it was.
        bool ok = false;
        const int rc = ans.field(0).toInt(&ok);
        // A staged code must be 0 to 255 and neither 1 nor 2, the two results that tell the caller
        // the buffer holds data; "5" gives 5, while "2" or "abc" gives a receive error.
        if (!ok || rc < 0 || rc > 255 || rc == NEXA_RC_REPLY || rc == NEXA_RC_HOST_MESSAGE) {
            say(QStringLiteral("receive error (unreadable staged result)"));
            return NEXA_RC_RECEIVE_ERROR;
        }
        say(QStringLiteral("result %1 staged by the host").arg(rc));
        return static_cast<unsigned char>(rc);
    }
    default:
        // Any other answer type means the host did not take the request; its first field goes to
        // the note.
        say(QStringLiteral("the host did not take the request (%1)").arg(QString::fromLatin1(ans.field(0))));
        return NEXA_RC_TRANSMIT_ERROR;
    }
}

void Client::close() {
    QMutexLocker lock(&m_mutex);
    // With no transport this only clears the session flag. The logon is kept either way, so open()
    // can follow without a new logon.
    if (m_transport) {
        // The acknowledgement is waited for a short while only; a host that
        // hangs must not hold the program.
        if (m_transport->isConnected()) {
            Frame ans;
            QString why;
            // Close is sent only on a live connection, waiting kCloseWaitMs; a failed or missing
            // acknowledgement is logged and the connection is dropped all the same.
            const TxResult r = m_transport->exchange(Frame{MsgType::Close, {}}, ans, &why, kCloseWaitMs);
            if (r != TxResult::Ok)
                log(QStringLiteral("Close: no acknowledgement from the host (%1); connection dropped").arg(why));
        }
        m_transport->disconnect();
        m_transport.reset();
    }
    if (m_sessionOpen)
        log(QStringLiteral("Close: session closed"));
    m_sessionOpen = false;
}

Client::Change Client::changePassword(const QString& cmf, const QString& user, const QString& oldPassword,
                                      const QString& newPassword, const QString& access, QString* reason) {
    // Takes no lock and changes no member: the change runs on its own short connection through
    // oneShot(), apart from any open session.
    Frame req{
        MsgType::ChangePassword,
        {cmf.toLatin1(), user.toLatin1(), oldPassword.toLatin1(), newPassword.toLatin1(), access.toLatin1()}};
    Frame ans;
    QString why;
    const TxResult r = oneShot(req, ans, &why);
    if (r != TxResult::Ok) {
        log(QStringLiteral("Password change CMF %1 user %2: %3 (%4)").arg(cmf, user, describe(r), why));
        if (reason)
            *reason = why;
        return Change::Failed;
    }
    // Ok means changed; Refused puts the host's field 1 in reason; a transport failure or any
    // other answer is Failed.
    if (ans.type == MsgType::Ok) {
        log(QStringLiteral("Password change CMF %1 user %2: changed").arg(cmf, user));
        return Change::Changed;
    }
    if (ans.type == MsgType::Refused) {
        log(QStringLiteral("Password change CMF %1 user %2: refused").arg(cmf, user));
        if (reason)
            *reason = QString::fromLatin1(ans.field(1));
        return Change::Refused;
    }
    log(QStringLiteral("Password change CMF %1 user %2: unexpected answer").arg(cmf, user));
    if (reason)
        *reason = QStringLiteral("unexpected answer");
    return Change::Failed;
}

bool Client::loggedOn() const {
    QMutexLocker lock(&m_mutex);
    // Logged on means a token is held: a successful logon sets it, close() keeps it, and only
    // forget() clears it.
    return !m_token.isEmpty();
}

QString Client::cmf() const {
    QMutexLocker lock(&m_mutex);
    return m_cmf;
}

QString Client::user() const {
    QMutexLocker lock(&m_mutex);
    return m_user;
}

void Client::disableAutoAuthentication() {
    QMutexLocker lock(&m_mutex);
    // Logged only on the first switch from on to off; later calls are silent.
    if (m_autoAuthentication)
        log(QStringLiteral("Automatic logon turned off"));
    m_autoAuthentication = false;
}

bool Client::autoAuthentication() const {
    QMutexLocker lock(&m_mutex);
    return m_autoAuthentication;
}

// Runs under the caller's lock. The auto-authentication flag is left as it is; only reset() sets
// it back to true.
void Client::forget() {
    if (m_transport)
        m_transport->disconnect();
    m_transport.reset();
    m_sessionOpen = false;
    m_token.clear();
    m_cmf.clear();
    m_user.clear();
    m_access.clear();
}

void Client::reset() {
    QMutexLocker lock(&m_mutex);
    forget();
    m_autoAuthentication = true;
}

} // namespace nexa
