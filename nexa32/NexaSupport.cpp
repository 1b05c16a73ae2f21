/*
 * Finds the library's folder and keeps three files in it: the NEXA32.INI settings, the NEXA32.LOG
 * communications log and the NEXAMSG.JSON message store. nexaDir works out the folder on every
 * call, from the override or from the suite's common data folder, and every other path is built
 * from it. fileMutex serializes the override and log writes within the process. lum::FileLock
 * guards the read-modify-write of the settings and message files. The message functions load the
 * whole store, filter or change it, and write it back whole.
 */
#include "NexaSupport.h"

#include "Clock.h"
#include "FileLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSaveFile>


// The distribution's header keeps its template bodies behind this switch; each
// binary that uses it compiles them once.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>
#include <unistd.h>

namespace nexa {
namespace {

// One lock for the folder override and for the log. It is not recursive, so code that holds it
// must not call nexaDir.
QMutex& fileMutex() {
    static QMutex m;
    return m;
}

// Empty means no override is set, and nexaDir then computes the folder.
QString& dirOverride() {
    static QString d;
    return d;
}

// The common application-data folder, by the suite's rule.
QString commonFolder() {
    // Tried in order: the LUM_COMMON_APPDATA variable; /var/lib/lum when it is a folder this
    // process may write; then lum under XDG_DATA_HOME, or under ~/.local/share when that variable
    // is unset.
    const QByteArray env = qgetenv("LUM_COMMON_APPDATA");
    if (!env.isEmpty())
        return QDir::cleanPath(QString::fromLocal8Bit(env));
    const QString var = QStringLiteral("/var/lib/lum");
    if (QFileInfo(var).isDir() && ::access("/var/lib/lum", W_OK) == 0)
        return var;
    QString xdg = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
    if (xdg.isEmpty())
        xdg = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(xdg + QStringLiteral("/lum"));
}

// Gives the executable's file name up to its first dot, upper-cased; for example,
// "/opt/app/tnoxa.bin" gives "TNOXA". /proc/self/exe is read when no application object exists. A
// name that is still empty falls back to the fixed one.
QString programName() {
    QString path;
    if (QCoreApplication::instance())
        path = QCoreApplication::applicationFilePath();
    if (path.isEmpty())
        path = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    const QString name = QFileInfo(path).fileName().section(QLatin1Char('.'), 0, 0).toUpper();
    return name.isEmpty() ? QStringLiteral("TNOXA") : name;
}

bool ensureDir() {
    return QDir().mkpath(nexaDir());
}

// Takes a long so that values from the INI file are clamped before being narrowed to int. For
// example, 70000 clamped to 1..65535 gives 65535.
int clampInt(long v, int lo, int hi) {
    return int(v < lo ? lo : v > hi ? hi : v);
}

QString messagesPath() {
    return nexaDir() + QStringLiteral("NEXAMSG.JSON");
}

// A missing file, unreadable JSON or a top level that is not an array all give an empty list. A
// field missing from an entry is left empty, invalid or false.
QList<StoredMessage> loadAll() {
    QList<StoredMessage> out;
    QFile f(messagesPath());
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QJsonArray a = QJsonDocument::fromJson(f.readAll()).array();
    for (const QJsonValue& v : a) {
        const QJsonObject o = v.toObject();
        out.append({o.value(QLatin1String("cmf")).toString(), o.value(QLatin1String("user")).toString(),
                    QDateTime::fromString(o.value(QLatin1String("received")).toString(), Qt::ISODate),
                    o.value(QLatin1String("text")).toString(), o.value(QLatin1String("read")).toBool()});
    }
    return out;
}

// QSaveFile writes to a temporary file and renames it on commit, so a reader sees either the old
// store or the new one, never a partial file. Failures are only logged, so callers cannot tell
// that the store was not written.
void saveAll(const QList<StoredMessage>& all) {
    QJsonArray a;
    for (const StoredMessage& m : all)
        a.append(QJsonObject{{"cmf", m.cmf},
                             {"user", m.user},
                             {"received", m.received.toString(Qt::ISODate)},
                             {"text", m.text},
                             {"read", m.read}});
    if (!ensureDir())
        return;
    QSaveFile f(messagesPath());
    if (!f.open(QIODevice::WriteOnly)) {
        log(QStringLiteral("Cannot write the message store: %1").arg(f.errorString()));
        return;
    }
    f.write(QJsonDocument(a).toJson());
    if (!f.commit())
        log(QStringLiteral("Cannot write the message store: %1").arg(f.errorString()));
}

// cmf and user are both compared without regard to case.
bool mine(const StoredMessage& m, const QString& cmf, const QString& user) {
    return m.cmf.compare(cmf, Qt::CaseInsensitive) == 0 && m.user.compare(user, Qt::CaseInsensitive) == 0;
}

} // namespace

// Built fresh on each call, so a setNexaDir call takes effect at once. With /var/lib/lum in use
// and the program named TNOXA, the result is /var/lib/lum/TNOXA/NEXA32/.
QString nexaDir() {
    QMutexLocker lock(&fileMutex());
    if (!dirOverride().isEmpty())
        return dirOverride();
    return commonFolder() + QLatin1Char('/') + programName() + QStringLiteral("/NEXA32/");
}

// Adds the trailing separator that nexaDir promises, so "/tmp/t" is stored as "/tmp/t/". An empty
// folder clears the override.
void setNexaDir(const QString& folder) {
    QMutexLocker lock(&fileMutex());
    dirOverride() =
        folder.isEmpty() || folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// The first byte is the length, and that many Latin-1 bytes follow; for example, {3,'A','B','C'}
// reads as "ABC". At most 255 characters can be read.
QString fromShort(const unsigned char* s) {
    if (!s)
        return {};
    return QString::fromLatin1(reinterpret_cast<const char*>(s + 1), s[0]);
}

// A missing file is created with the defaults, and any error from that save is ignored. An
// unreadable file gives the defaults without being rewritten. Missing keys take the struct's own
// defaults, and numbers are clamped to the ranges the settings window offers. Any Mode other than
// Server, in any case, means Demo.
Settings Settings::load() {
    Settings s;
    const QString path = nexaDir() + QStringLiteral("NEXA32.INI");
    if (!QFileInfo::exists(path)) {
        s.save();
        return s;
    }
    CSimpleIniA ini;
    ini.SetUnicode(true);
    if (ini.LoadFile(QFile::encodeName(path).constData()) < 0) {
        log(QStringLiteral("Cannot read %1; default settings used.").arg(path));
        return s;
    }
    const QString mode = QString::fromUtf8(ini.GetValue("Host", "Mode", "Demo")).trimmed();
    s.host = mode.compare(QLatin1String("Server"), Qt::CaseInsensitive) == 0 ? Host::Server : Host::Demo;
    s.address = QString::fromUtf8(ini.GetValue("Host", "Address", "127.0.0.1")).trimmed();
    s.port = clampInt(ini.GetLongValue("Host", "Port", 7400), 1, 65535);
    s.connectTimeoutMs = clampInt(ini.GetLongValue("Host", "ConnectTimeout", 5000), 100, 600000);
    s.replyTimeoutMs = clampInt(ini.GetLongValue("Host", "ReplyTimeout", 30000), 100, 600000);
    s.demoData = QString::fromUtf8(ini.GetValue("Host", "DemoData", "")).trimmed();
    return s;
}

// Returns false if the folder cannot be made or the file cannot be written, filling in error when
// it is given.
bool Settings::save(QString* error) const {
    const QString path = nexaDir() + QStringLiteral("NEXA32.INI");
    if (!ensureDir()) {
        if (error)
            *error = QStringLiteral("Cannot create the folder %1.").arg(nexaDir());
        return false;
    }
    // Other programs write the same file: its read-modify-write holds the
    // shared lock on the file's name followed by ".lock" that they take too.
    const lum::FileLock lock(path);
    CSimpleIniA ini;
    ini.SetUnicode(true);
    ini.LoadFile(QFile::encodeName(path).constData()); // keeps keys of others
    ini.SetValue("Host", "Mode", host == Host::Server ? "Server" : "Demo");
    ini.SetValue("Host", "Address", address.toUtf8().constData());
    ini.SetLongValue("Host", "Port", port);
    ini.SetLongValue("Host", "ConnectTimeout", connectTimeoutMs);
    ini.SetLongValue("Host", "ReplyTimeout", replyTimeoutMs);
    ini.SetValue("Host", "DemoData", demoData.toUtf8().constData());
    std::string text;
    ini.Save(text);
    // QSaveFile replaces the file only on commit, so a failed write leaves the old settings in
    // place.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text.data(), qint64(text.size())) < 0 || !f.commit()) {
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

// Gives "demo host", "demo host (file)" when a data file is set, or "host server" followed by
// address:port.
QString Settings::describe() const {
    if (host == Host::Demo)
        return demoData.isEmpty() ? QStringLiteral("demo host")
                                  : QStringLiteral("demo host (%1)").arg(demoData);
    return QStringLiteral("host server %1:%2").arg(address).arg(port);
}

QString logPath() {
    return nexaDir() + QStringLiteral("NEXA32.LOG");
}

// The path is taken before locking, because logPath calls nexaDir, which takes the same mutex.
// Past 1 MB the current log becomes the .1 file, replacing any older one, and the file opened
// below is a new one. QFile::size gives 0 for a missing file, so the first write skips the
// rotation.
void log(const QString& line) {
    const QString path = logPath();
    QMutexLocker lock(&fileMutex());
    QFile f(path);
    if (f.size() > 1024 * 1024) {
        QFile::remove(path + QStringLiteral(".1"));
        QFile::rename(path, path + QStringLiteral(".1"));
    }
    if (!f.open(QIODevice::Append | QIODevice::Text)) {
        // The folder is made on first use only.
        QDir().mkpath(QFileInfo(path).path());
        if (!f.open(QIODevice::Append | QIODevice::Text))
            return;
    }
    // Each line gets a time stamp from lum::now, to the millisecond, followed by two spaces and
    // the text.
    const QString stamped = lum::now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")) +
                            QStringLiteral("  ") + line + QLatin1Char('\n');
    f.write(stamped.toUtf8());
}

namespace messages {

void add(const QString& cmf, const QString& user, const QStringList& texts) {
    // An empty list returns without touching the store or its lock.
    if (texts.isEmpty())
        return;
    // Every program of every workstation adds to the one store: the whole
    // read-modify-write holds the store's lock, so no message is written over.
    ensureDir();
    const lum::FileLock lock(messagesPath());
    QList<StoredMessage> all = loadAll();
    // Each new message is stamped with lum::now and starts unread.
    for (const QString& t : texts)
        all.append({cmf, user, lum::now(), t, false});
    // The store keeps the newest 500 messages.
    while (all.size() > 500)
        all.removeFirst();
    saveAll(all);
}

// Reads without the store's lock. Because the store is replaced whole on commit, the read still
// sees a complete store.
QList<StoredMessage> forUser(const QString& cmf, const QString& user) {
    QList<StoredMessage> out;
    for (const StoredMessage& m : loadAll())
        if (mine(m, cmf, user))
            out.append(m);
    return out;
}

// Counts the unread messages for one CMF and user, matched case-insensitively, without writing
// anything.
int unread(const QString& cmf, const QString& user) {
    int n = 0;
    for (const StoredMessage& m : loadAll())
        if (mine(m, cmf, user) && !m.read)
            ++n;
    return n;
}

// Marks every unread message of this CMF and user as read. The store is written back only if a
// message changed, so with nothing unread the file is left untouched.
void markRead(const QString& cmf, const QString& user) {
    ensureDir();
    const lum::FileLock lock(messagesPath());
    QList<StoredMessage> all = loadAll();
    bool changed = false;
    for (StoredMessage& m : all)
        if (mine(m, cmf, user) && !m.read)
            m.read = changed = true;
    if (changed)
        saveAll(all);
}

} // namespace messages
} // namespace nexa
