/*
 * Shared state and helpers for the table utility: the private working folder, the passwords known
 * so far, the location of the utility library, and helpers for '/'-separated paths. The folder,
 * passwords and library path are file-local globals set through their setters and read by their
 * getters.
 */
#include "TuSession.h"

#include <SuitePaths.h>
#include <TableDb.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>
#include <dlfcn.h>
#include <signal.h>

namespace tableutil {
namespace {
QString g_privateDir;
QStringList g_passwords;
QString g_libraryPath;
} // namespace

// Removes lum-tutil-* folders in tempFolder left by ended processes and returns how many were
// removed.
int removeStalePrivateDirs(const QString& tempFolder)
{
    static const QRegularExpression withPid(QStringLiteral("^lum-tutil-(\\d+)-"));
    const qint64 self = QCoreApplication::applicationPid();
    int removed = 0;
    QDir temp(tempFolder);
    const QStringList folders = temp.entryList({QStringLiteral("lum-tutil-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : folders) {
        QDir folder(temp.filePath(name));
        const QRegularExpressionMatch m = withPid.match(name);
        bool stale = false;
        if (m.hasMatch()) {
            const qint64 pid = m.captured(1).toLongLong();
            // Signal 0 only tests whether the process exists; only ESRCH (no such process) counts
            // as ended, so EPERM keeps the folder. pid > 0 keeps kill away from 0 and negatives,
            // which name process groups.
            stale = pid != self && pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
        } else {
            // A folder of an older version names no process: only an empty
            // one goes (a live one is made again when it is next used).
            stale = folder.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        }
        // Counted only when the removal succeeds.
        if (stale && folder.removeRecursively())
            ++removed;
    }
    return removed;
}

QString privateDir()
{
    // With no folder set, the function-local static creates one temporary folder, so the stale
    // sweep runs on the first call only.
    if (g_privateDir.isEmpty()) {
        // Removed with its contents when the process ends; the folders of
        // processes that ended without removing theirs go first. The process
        // number in the name tells which are whose.
        static QTemporaryDir own = [] {
            removeStalePrivateDirs(QDir::tempPath());
            // QTemporaryDir fills XXXXXX with random characters; for pid 4242 the name becomes
            // lum-tutil-4242-xxxxxx, which the withPid pattern reads back.
            return QTemporaryDir(QDir::tempPath()
                                 + QStringLiteral("/lum-tutil-%1-XXXXXX").arg(QCoreApplication::applicationPid()));
        }();
        // mkpath makes the folder again if it was deleted since; the same holds for a set folder
        // below.
        QDir().mkpath(own.path());
        return own.path();
    }
    QDir().mkpath(g_privateDir);
    return g_privateDir;
}

void setPrivateDir(const QString& folder)
{
    QString f = QDir::fromNativeSeparators(folder);
    // Trailing slashes go but a lone "/" stays: "/tmp/x//" becomes "/tmp/x". An empty folder
    // returns privateDir to the temporary one.
    while (f.size() > 1 && f.endsWith(QLatin1Char('/')))
        f.chop(1);
    g_privateDir = f;
}

void addPassword(const QString& password)
{
    // Empty and duplicate passwords are ignored; the rest keep the order they were added in.
    if (!password.isEmpty() && !g_passwords.contains(password))
        g_passwords.append(password);
}

void removePassword(const QString& password)
{
    g_passwords.removeAll(password);
}

QStringList passwords()
{
    return g_passwords;
}

static QString besideThisLibrary()
{
    Dl_info info{};
    // dladdr on a function of this file gives the path of the module that contains it.
    if (dladdr(reinterpret_cast<void*>(&besideThisLibrary), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    return {};
}

// Order: the path set by setUtilityLibraryPath, then LUM_TUTIL32_PATH, then the companion folder
// of the program (only when an application object exists), then the folder of this module, and
// finally the bare name for the dynamic loader's search.
QString utilityLibraryPath()
{
    if (!g_libraryPath.isEmpty())
        return g_libraryPath;
    const QString configured = qEnvironmentVariable("LUM_TUTIL32_PATH");
    if (!configured.isEmpty())
        return configured;
    const QString name = QStringLiteral("libtutil32.so");
    QStringList folders;
    if (QCoreApplication::instance()) {
        // Beside the program (a build tree), else in the installed library folder.
        folders << QString::fromStdString(lum::CompanionFolder(QCoreApplication::applicationDirPath().toStdString(),
                                                               name.toStdString(), lum::Companion::Library));
    }
    folders << besideThisLibrary();
    for (const QString& f : folders) {
        const QString file = QDir::cleanPath(f + QLatin1Char('/') + name);
        // An empty folder is skipped so "/libtutil32.so" is never tried.
        if (!f.isEmpty() && QFileInfo::exists(file))
            return file;
    }
    return name;
}

void setUtilityLibraryPath(const QString& path)
{
    g_libraryPath = path;
}

bool hasFolderPart(const QString& path)
{
    return path.contains(QLatin1Char('/'));
}

QString folderOf(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    // Keeps the trailing slash so folderOf plus a file name rebuilds a path: "a/b/T.DB" gives
    // "a/b/".
    return slash < 0 ? QString() : path.left(slash + 1);
}

QString fileNameOf(const QString& path)
{
    // With no slash, lastIndexOf gives -1, so the whole string is returned.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString baseNameOf(const QString& path)
{
    const QString name = fileNameOf(path);
    // Only the last dot counts: "T.x.DB" gives "T.x".
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

QString withoutExtension(const QString& path)
{
    return folderOf(path) + baseNameOf(path);
}

QString withTrailingSeparator(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString pathOfTable(const tabledb::Table& table)
{
    return withTrailingSeparator(QDir::fromNativeSeparators(table.folder())) + table.tableName();
}

// Finds the file exactly first, else by a case-insensitive name match in its folder, returning the
// entry's real spelling ("data/CUST.DB" finds "data/cust.db"); empty when none matches.
QString existingFile(const QString& path)
{
    if (path.isEmpty())
        return {};
    QFileInfo fi(path);
    if (fi.isFile())
        return path;
    // A path without a folder is searched in the current directory, and the result then carries no
    // folder either.
    const QString folder = folderOf(path).isEmpty() ? QStringLiteral(".") : folderOf(path);
    const QString name = fileNameOf(path);
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& e : entries) {
        if (e.compare(name, Qt::CaseInsensitive) == 0)
            return folderOf(path) + e;
    }
    return {};
}

} // namespace tableutil
