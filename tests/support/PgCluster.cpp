/*
 * Runs a private PostgreSQL server for one test program. The constructor makes a temporary folder
 * and, when running as root, gives it to the unprivileged user. It then forks a watcher that waits
 * on a pipe, copies a template data directory into the folder and starts the server there. The
 * template is built by initdb at most once beside the test binaries, and an exclusive file lock
 * keeps concurrent test programs from building it twice. Every external command goes through run,
 * which prefixes runuser for owner commands under root and throws std::runtime_error with the
 * merged output on failure or timeout.
 */
#include "PgCluster.h"

#include "TableDb.h"

#include <QCoreApplication>
#include <QDir>

#include <sys/stat.h>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/types.h>
#include <unistd.h>

namespace lumtest {

namespace {
// Program names are appended to this directly, so it must keep its trailing slash.
const QString kBin = QStringLiteral("/usr/lib/postgresql/15/bin/");
const QString kUnprivileged = QStringLiteral("nobody");
// Read by every start: while false the server is started with fsync and synchronous_commit off, so
// a call to keepServerDurability only affects starts that come after it.
bool g_durable = false;
} // namespace

void PgCluster::keepServerDurability() { g_durable = true; }

PgCluster& PgCluster::shared()
{
    // A function-local static is built on the first call, and a constructor that throws leaves it
    // unbuilt, so the next call tries again.
    static PgCluster cluster;
    return cluster;
}

PgCluster::PgCluster()
{
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/lumpg-XXXXXX"));
    if (!dir.isValid()) throw std::runtime_error("cannot make a folder for the test cluster");
    // The folder has to outlive this object and the process; the watcher deletes it after the
    // program has gone.
    dir.setAutoRemove(false);
    m_dir = dir.path();
    const bool root = ::geteuid() == 0;
    // initdb and the PostgreSQL server refuse to run as root, so under root every owner command
    // runs as nobody and the folder must belong to that user.
    m_user = root ? kUnprivileged : QString::fromLocal8Bit(qgetenv("USER"));
    if (root) {
        const passwd* pw = ::getpwnam(kUnprivileged.toLocal8Bit().constData());
        if (!pw || ::chown(QFile::encodeName(m_dir).constData(), pw->pw_uid, pw->pw_gid) != 0)
            throw std::runtime_error("cannot hand the test cluster's folder to an unprivileged user");
    }

    // The watcher: when this program ends, the pipe closes and the watcher
    // stops the server and removes the folder.
    int fds[2];
    // O_CLOEXEC keeps the write end out of every program started later (cp, pg_ctl and so on), so
    // the pipe is not held open by them. Only this process's exit closes the pipe.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    // Immediate mode is used because the data is thrown away together with the folder right after
    // the stop.
    const QString stopCmd = (root ? QStringLiteral("runuser -u %1 -- ").arg(m_user) : QString()) + kBin +
                            QStringLiteral("pg_ctl -D '%1/data' -m immediate -w stop >/dev/null 2>&1; rm -rf '%1'").arg(m_dir);
    const QByteArray script = stopCmd.toLocal8Bit();
    const pid_t pid = ::fork();
    // The child drops its copy of the write end so that EOF can arrive. setsid takes it out of the
    // terminal's process group, so an interrupt aimed at the test program does not reach it.
    if (pid == 0) {
        ::close(fds[1]);
        ::setsid();
        char c;
        // read blocks until every write end is closed, which happens when the parent exits by any
        // means, crash included, and only then runs the stop script.
        while (::read(fds[0], &c, 1) > 0) {
        }
        ::execl("/bin/sh", "sh", "-c", script.constData(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[0]);
    // The write end stays open, unseen, for as long as this program runs.
    (void)fds[1];

    // One initdb per build: a cluster made once beside the test programs is
    // copied for each program that needs one.
    const QString tmpl = templateCluster();
    // Each program gets its own copy of the template; -a keeps the owner and modes that the server
    // checks on its data directory.
    run({QStringLiteral("cp"), QStringLiteral("-a"), tmpl, m_dir + QStringLiteral("/data")}, true);
    start();
}

// Returns the template's data path and builds it at most once. initdb writes into "building", and
// only a finished build is renamed to "data". A data folder holding PG_VERSION therefore marks a
// completed template, and any other content is a build that was cut short and gets wiped.
QString PgCluster::templateCluster() const
{
    const QString base = QCoreApplication::applicationDirPath() + QStringLiteral("/pg-template");
    const QString data = base + QStringLiteral("/data");
    const int lock = ::open(QFile::encodeName(base + QStringLiteral(".lock")).constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) throw std::runtime_error("cannot lock the template cluster");
    // Closing the descriptor releases the flock on every return and throw, so a failed build does
    // not block other test programs.
    struct Unlock {
        int fd;
        ~Unlock() { ::close(fd); }
    } unlock{lock};
    if (QFileInfo::exists(data + QStringLiteral("/PG_VERSION"))) return data;
    QDir(base).removeRecursively();
    QDir().mkpath(base);
    if (::geteuid() == 0) {
        // The unprivileged owner of the cluster must be able to pass through
        // the folders above the build (a checkout in a private temporary
        // folder is 0700): let others through them, without listing.
        for (QDir up(base); !up.isRoot() && up.cdUp();) {
            struct stat st {};
            const QByteArray path = QFile::encodeName(up.absolutePath());
            // Only the search bit for others is added; masking with 07777 keeps the existing
            // permission, setuid, setgid and sticky bits.
            if (::stat(path.constData(), &st) == 0 && !(st.st_mode & S_IXOTH))
                ::chmod(path.constData(), (st.st_mode & 07777) | S_IXOTH);
        }
        const passwd* pw = ::getpwnam(m_user.toLocal8Bit().constData());
        if (!pw || ::chown(QFile::encodeName(base).constData(), pw->pw_uid, pw->pw_gid) != 0)
            throw std::runtime_error("cannot hand the template cluster's folder to an unprivileged user");
    }
    const QString building = base + QStringLiteral("/building");
    // The superuser is named lum with trust authentication, which is what connection() and psql()
    // rely on; --no-sync skips flushing because the template is rebuilt if lost.
    run({kBin + QStringLiteral("initdb"), QStringLiteral("-D"), building, QStringLiteral("-U"), QStringLiteral("lum"),
         QStringLiteral("--auth=trust"), QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8"),
         QStringLiteral("--no-sync")},
        true);
    // The rename within one folder happens in a single step, so a program that takes the lock
    // later sees either no data folder or a complete one.
    if (!QDir().rename(building, data)) throw std::runtime_error("cannot put the template cluster in place");
    return data;
}

// Runs the command to completion with its working directory in the cluster folder and stderr
// merged into stdout. It waits up to 120000 ms and returns the output. A timeout, a crash or a
// non-zero exit all throw, with the command line and output in the message.
QString PgCluster::run(const QStringList& command, bool asOwner) const
{
    QStringList cmd = command;
    if (asOwner && ::geteuid() == 0) cmd = QStringList{QStringLiteral("runuser"), QStringLiteral("-u"), m_user, QStringLiteral("--")} + cmd;
    QProcess p;
    p.setWorkingDirectory(m_dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(cmd.first(), cmd.mid(1));
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error(QStringLiteral("%1 failed: %2").arg(cmd.join(QLatin1Char(' ')), QString::fromLocal8Bit(p.readAll())).toStdString());
    return QString::fromLocal8Bit(p.readAll());
}

// -w waits until the server accepts connections; -k puts the Unix socket in the folder and
// listen_addresses='' disables TCP, so clients can reach it only through this folder.
void PgCluster::start()
{
    run({kBin + QStringLiteral("pg_ctl"), QStringLiteral("-D"), m_dir + QStringLiteral("/data"), QStringLiteral("-l"),
         m_dir + QStringLiteral("/server.log"), QStringLiteral("-w"), QStringLiteral("-o"),
         QStringLiteral("-k %1 -c listen_addresses='' -c max_connections=60").arg(m_dir) +
             (g_durable ? QString() : QStringLiteral(" -c fsync=off -c synchronous_commit=off")),
         QStringLiteral("start")},
        true);
}

// Fast mode disconnects clients and rolls back their open transactions, then -w waits until the
// server has exited.
void PgCluster::stop()
{
    run({kBin + QStringLiteral("pg_ctl"), QStringLiteral("-D"), m_dir + QStringLiteral("/data"), QStringLiteral("-m"),
         QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")},
        true);
}

// A host that is an absolute path makes libpq connect through the Unix socket in that folder.
QString PgCluster::connection() const
{
    return QStringLiteral("host=%1 dbname=postgres user=lum").arg(m_dir);
}

QString PgCluster::newSchema(const QString& prefix)
{
    // With the default prefix, pid 4242 and the third call, the name is "t_4242_3"; the counter
    // makes every name of this process distinct.
    return QStringLiteral("%1_%2_%3").arg(prefix).arg(::getpid()).arg(++m_serial);
}

QString PgCluster::psql(const QString& sql) const
{
    // -X skips the psqlrc file, -A -t -q give bare unaligned rows, and ON_ERROR_STOP=1 turns a
    // failed statement into a non-zero exit, which run turns into a throw.
    return run({kBin.chopped(0) + QStringLiteral("psql"), QStringLiteral("-h"), m_dir, QStringLiteral("-U"),
                QStringLiteral("lum"), QStringLiteral("-d"), QStringLiteral("postgres"), QStringLiteral("-XAtq"),
                QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-c"), sql},
               false);
}

bool serverStoreWanted() { return qgetenv("LUM_TEST_STORE") == "server"; }

// Returns an empty string and changes nothing unless LUM_TEST_STORE is "server"; otherwise it
// starts the shared cluster if needed and points the folder at a new schema.
QString useServerStoreIfWanted(const QString& dataDir)
{
    if (!serverStoreWanted()) return {};
    PgCluster& c = PgCluster::shared();
    const QString schema = c.newSchema();
    tabledb::useServer(dataDir, c.connection(), schema);
    return schema;
}

} // namespace lumtest
