#pragma once
// The library's own files: where they live, its settings, its log and its
// store of host messages.
#include <QDateTime>
#include <QList>
#include <QString>

namespace nexa {

// The library folder, with a trailing separator.
QString nexaDir();
void setNexaDir(const QString& folder);

// Reads a short string (length byte first); a null pointer reads as empty.
QString fromShort(const unsigned char* s);

struct Settings {
    enum class Host { Demo, Server };
    Host host = Host::Demo;
    QString address = QStringLiteral("127.0.0.1");
    int port = 7400;
    int connectTimeoutMs = 5000;
    int replyTimeoutMs = 30000;
    QString demoData; // data set of the demo host; empty: the built-in one

    // Reads NEXA32.INI, writing it with the defaults when it does not exist.
    static Settings load();
    bool save(QString* error = nullptr) const;
    QString describe() const;
};

// Appends a line to the communications log (NEXA32.LOG, one older
// generation kept as NEXA32.LOG.1 once it passes 1 MB).
void log(const QString& line);
QString logPath();

struct StoredMessage {
    QString cmf;
    QString user;
    QDateTime received;
    QString text;
    bool read = false;
};

// Host messages delivered at logon (NEXAMSG.JSON).
namespace messages {
void add(const QString& cmf, const QString& user, const QStringList& texts);
QList<StoredMessage> forUser(const QString& cmf, const QString& user);
int unread(const QString& cmf, const QString& user);
void markRead(const QString& cmf, const QString& user);
} // namespace messages

} // namespace nexa
