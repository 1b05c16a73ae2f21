#pragma once
// The library's working state: who is logged on, the open host session and
// its transport. The exported functions are thin wrappers over this class.
#include "NexaSupport.h"
#include "NexaTransport.h"

#include <QMutex>

namespace nexa {

// Puts the host's answer to a send-receive into the caller's exchange buffer
// (NEXA_BUFFER_SIZE bytes) and gives the send result; the note says what
// happened, for the log. The buffer is written only for a reply record or a
// host message.
unsigned char storeAnswer(const hostsim::wire::Frame& answer, char* buffer, unsigned short* length,
                          QString* note);

class Client {
public:
    static Client& instance();

    enum class Logon { Accepted, Refused, Unreachable };
    // Logs on with the host; the reason explains a refusal or a failure.
    Logon logon(const QString& cmf, const QString& user, const QString& password, const QString& access,
                QString* reason);

    unsigned char open(const QString& user, const QString& access);
    unsigned char sendReceive(char* buffer, unsigned short* length, const QString& cmf,
                              const QString& tranCode);
    void close();

    enum class Change { Changed, Refused, Failed };
    Change changePassword(const QString& cmf, const QString& user, const QString& oldPassword,
                          const QString& newPassword, const QString& access, QString* reason);

    bool loggedOn() const;
    QString cmf() const;
    QString user() const;

    void disableAutoAuthentication();
    bool autoAuthentication() const;

    // Forgets the logon and the session (for a fresh start).
    void reset();

private:
    // One request and its answer on a short-lived connection.
    TxResult oneShot(const hostsim::wire::Frame& request, hostsim::wire::Frame& answer, QString* why);
    unsigned char reconnect();
    // Drops the logon and the session; the caller holds the mutex.
    void forget();

    mutable QMutex m_mutex;
    QString m_cmf;
    QString m_user;
    QByteArray m_token;
    QString m_access;
    bool m_sessionOpen = false;
    bool m_autoAuthentication = true;
    Settings m_settings;
    std::unique_ptr<Transport> m_transport;
};

} // namespace nexa
