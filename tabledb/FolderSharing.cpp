// Where tables may be kept: the file system of a folder decides how several
// programs share its tables, and what programs killed while creating a
// table left behind is cleared.
#include "Connection.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace tabledb {

namespace {

// File system magic numbers (statfs f_type).
constexpr unsigned long kNfs = 0x6969;
constexpr unsigned long kSmb = 0x517B;
constexpr unsigned long kCifs = 0xFF534D42;
constexpr unsigned long kSmb2 = 0xFE534D42;
constexpr unsigned long kFuse = 0x65735546;
constexpr unsigned long kV9fs = 0x01021997;
constexpr unsigned long kCeph = 0x00C36400;
constexpr unsigned long kAfs = 0x5346414F;
constexpr unsigned long kKafs = 0x6B414653;
constexpr unsigned long kCoda = 0x73757245;
constexpr unsigned long kNcp = 0x564C;
constexpr unsigned long kOcfs2 = 0x7461636F;
constexpr unsigned long kGfs2 = 0x01161970;
constexpr unsigned long kLustre = 0x0BD00BD0;

// Mount lines write some bytes of a path as a backslash and three octal digits. Each such escape
// becomes its byte, so my\040disk reads as my disk, and the result is then decoded as a local file
// name.
QString unescapeMount(const QByteArray& field)
{
    QByteArray out;
    for (int i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            out += char(field.mid(i + 1, 3).toInt(nullptr, 8));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return QFile::decodeName(out);
}

// The type and options of the mount that holds path (the longest mount point
// that is a prefix of it).
void mountOf(const QString& path, QString* type, QString* options)
{
    QFile f(QStringLiteral("/proc/self/mountinfo"));
    if (!f.open(QIODevice::ReadOnly)) return;
    int best = -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        const int dash = int(parts.indexOf(QByteArray("-")));
        // Before the lone - separator, a line has the mount point at index 4 and the mount's own
        // options at 5. After it come the file system type and, two further on, the super-block
        // options. Lines too short or without the separator are skipped, including the empty one
        // after the last newline.
        if (parts.size() < 7 || dash < 6 || dash + 3 >= parts.size()) continue;
        const QString point = unescapeMount(parts[4]);
        const bool under = point == QLatin1String("/") || path == point || path.startsWith(point + QLatin1Char('/'));
        // The check on / keeps /mnt/a from claiming /mnt/ab. Of mounts on the same point, the
        // later line wins, since an equal length does not skip it. Both option lists are joined so
        // that one search sees either.
        if (!under || point.size() < best) continue;
        best = int(point.size());
        *type = QString::fromLatin1(parts[dash + 1]);
        *options = QString::fromLatin1(parts[5]) + QLatin1Char(',') + QString::fromLatin1(parts[dash + 3]);
    }
}

QString refusal(const QString& folder, const QString& fs, const QString& why)
{
    return QStringLiteral("The data folder %1 is on a network file system (%2) %3, so inquiries saved there by "
                          "several workstations could be lost. Keep the data folder on a local disk of one "
                          "workstation, or let the workstations share a PostgreSQL database server instead of a "
                          "folder.")
        .arg(QDir::toNativeSeparators(folder), fs, why);
}

} // namespace

// Without a mount type, the label is the magic number in hex, e.g. 255 gives 0xff. Options are
// split at commas and matched as whole items, so nolock does not match a longer option. A magic
// number that is not listed leaves the mode at FolderSharing's default.
FolderSharing sharingFor(const QString& folder, unsigned long magic, const QString& mountType, const QString& options)
{
    FolderSharing s;
    s.fileSystem = mountType.isEmpty() ? QStringLiteral("0x%1").arg(magic, 0, 16) : mountType;
    const QStringList opts = options.split(QLatin1Char(','));
    // Sets mode and reason on s and returns it, so each case can return the refusal at once.
    auto refuse = [&](const QString& why) {
        s.mode = FolderSharing::Mode::Refused;
        s.reason = refusal(folder, s.fileSystem, why);
        return s;
    };
    switch (magic) {
    case kNfs:
        if (opts.contains(QLatin1String("nolock")) || opts.contains(QLatin1String("local_lock=all")) ||
            opts.contains(QLatin1String("local_lock=posix")))
            return refuse(QStringLiteral("mounted without passing locks to the server (nolock)"));
        s.mode = FolderSharing::Mode::NetworkJournal;
        return s;
    case kCifs:
    case kSmb2:
        if (opts.contains(QLatin1String("nobrl")))
            return refuse(QStringLiteral("mounted without passing locks to the server (nobrl)"));
        s.mode = FolderSharing::Mode::NetworkJournal;
        return s;
    case kFuse:
        return refuse(QStringLiteral("whose locks hold only on this machine"));
    case kSmb:
    case kV9fs:
    case kCeph:
    case kAfs:
    case kKafs:
    case kCoda:
    case kNcp:
    case kOcfs2:
    case kGfs2:
    case kLustre:
        return refuse(QStringLiteral("that cannot lock a table against programs on other machines"));
    default:
        return s;
    }
}

// Results are cached per path for the life of the process under one mutex. A folder reached
// through symbolic links is keyed by its target; one that does not exist yet has an empty
// canonical path and is keyed by its absolute path. When statfs fails nothing is cached, so the
// folder is examined again once it exists.
FolderSharing folderSharing(const QString& folder)
{
    static QMutex mutex;
    static QHash<QString, FolderSharing> known;
    QString path = QFileInfo(folder).canonicalFilePath();
    if (path.isEmpty()) path = QFileInfo(folder).absoluteFilePath();
    QMutexLocker guard(&mutex);
    auto it = known.constFind(path);
    if (it != known.constEnd()) return *it;
    struct statfs st {};
    if (::statfs(QFile::encodeName(path).constData(), &st) != 0) return {}; // not there (yet): nothing to share
    QString type, options;
    mountOf(path, &type, &options);
    const FolderSharing s = sharingFor(folder, static_cast<unsigned long>(st.f_type), type, options);
    known.insert(path, s);
    return s;
}

void requireSharedSafely(const QString& folder)
{
    const FolderSharing s = folderSharing(folder);
    if (s.mode == FolderSharing::Mode::Refused) throw DatabaseError(ErrorKind::General, s.reason);
}

// --- Private folders of a table being created ------------------------------

CreateFolderOwner::CreateFolderOwner(const QString& dir)
{
    // The file is created only if it is absent and never through a symbolic link, then
    // write-locked in whole through its own open file description; a zeroed flock covers the
    // entire file. The lock lasts while the descriptor is open and goes when the object is
    // destroyed or the process dies, which is what removeCreateLeftovers tests. If the file cannot
    // be made, m_fd stays negative and nothing is locked.
    m_fd = ::open(QFile::encodeName(dir + QStringLiteral("/.owner")).constData(),
                  O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0) return;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    ::fcntl(m_fd, F_OFD_SETLK, &fl); // fresh file: nobody else can hold it
}

CreateFolderOwner::~CreateFolderOwner()
{
    if (m_fd >= 0) ::close(m_fd);
}

int removeCreateLeftovers(const QString& folder)
{
    // A folder with no owner file is one whose creator was killed before it
    // could make one, a moment after making the folder.
    constexpr qint64 kOwnerlessAgeSecs = 120;
    int removed = 0;
    const QDir dir(folder);
    const QStringList entries =
        dir.entryList({QStringLiteral(".~create-*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString& name : entries) {
        const QString path = dir.filePath(name);
        struct stat lst {};
        // lstat does not follow links, so anything that is not a real directory is passed over.
        if (::lstat(QFile::encodeName(path).constData(), &lst) != 0 || !S_ISDIR(lst.st_mode)) continue;
        const int fd = ::open(QFile::encodeName(path + QStringLiteral("/.owner")).constData(),
                              O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        bool gone = false;
        if (fd < 0) {
            // A folder without an owner file is removed only when the file is absent (ENOENT) and
            // the folder has not changed for over 120 seconds; other open errors leave it.
            gone = errno == ENOENT && QDateTime::currentSecsSinceEpoch() - qint64(lst.st_mtime) > kOwnerlessAgeSecs;
        } else {
            struct flock fl {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            // Getting the write lock means no open description holds it. Such locks conflict even
            // within one process, so a folder still being created by this same program stays too.
            gone = ::fcntl(fd, F_OFD_SETLK, &fl) == 0; // the creator's lock went with it
            ::close(fd);
        }
        if (gone && QDir(path).removeRecursively()) ++removed;
    }
    return removed;
}

} // namespace tabledb
