#include "CAppl.h"

#include "CFileUtl.h"
#include "CMsgDlg.h"

#include <TableDb.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

TLumApplication* LumApp = nullptr;

// --- Single instance -------------------------------------------------------

namespace {
// A folder only this user can write: owned by the user, no access for
// anyone else, and a folder itself rather than a link to one.
bool privateFolder(const QByteArray& dir)
{
    struct stat st {};
    if (::lstat(dir.constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// The user's folder for the lock: $XDG_RUNTIME_DIR, which the session
// manager makes private to the user; else a folder of the user's own in
// the temporary folder, made private here. Empty when no such folder can
// be had (another user took the name, or it is a link).
QByteArray lockFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && privateFolder(runtime)) return runtime;
    const QByteArray dir = QFile::encodeName(QDir::tempPath()) + "/lum-" + QByteArray::number(::geteuid());
    if (::mkdir(dir.constData(), 0700) != 0 && errno != EEXIST) return {};
    return privateFolder(dir) ? dir : QByteArray();
}
} // namespace

bool AcquireSingleInstance()
{
    const QByteArray dir = lockFolder();
    if (dir.isEmpty()) return true; // no private place for a lock: run
    const QByteArray path = dir + '/' + kSingleInstanceName;
    const int fd = ::open(path.constData(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return true; // no lock to be had: run
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true; // held until the process ends
    const int err = errno;
    ::close(fd);
    return err != EWOULDBLOCK;
}

// --- Machine code ----------------------------------------------------------

namespace {
VolumeSerialSource& serialSource()
{
    static VolumeSerialSource s;
    return s;
}
} // namespace

VolumeSerialSource SetVolumeSerialSource(VolumeSerialSource source)
{
    VolumeSerialSource old = std::move(serialSource());
    serialSource() = std::move(source);
    return old;
}

std::optional<std::uint32_t> SystemVolumeSerial()
{
    struct statfs st {};
    if (::statfs("/", &st) != 0) return std::nullopt;
    std::uint32_t words[2];
    static_assert(sizeof(words) == sizeof(st.f_fsid));
    std::memcpy(words, &st.f_fsid, sizeof(words));
    if (words[0] == 0 && words[1] == 0) return std::nullopt; // no id for this file system
    return words[0] ^ words[1];
}

QString MachineCodeFromSerial(std::uint32_t serial)
{
    QString out;
    std::uint8_t key = 0xA7;
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t b = static_cast<std::uint8_t>((serial >> (8 * i)) & 0xFF) ^ key;
        key = b;
        out += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

QString ComputeMachineCode()
{
    const auto serial = serialSource() ? serialSource()() : SystemVolumeSerial();
    if (!serial) return QStringLiteral("BAD CODE");
    return MachineCodeFromSerial(*serial);
}

// --- Folder layout ---------------------------------------------------------

TSessionFolders& Session()
{
    static TSessionFolders s;
    return s;
}

QString CommonAppDataFolder()
{
    const QString env = qEnvironmentVariable("LUM_COMMON_APPDATA");
    if (!env.isEmpty()) return QDir::cleanPath(env);

    const QString sys = QStringLiteral("/var/lib/lum");
    const QFileInfo sysInfo(sys);
    if (sysInfo.exists() ? (sysInfo.isDir() && sysInfo.isWritable())
                         : QFileInfo(QStringLiteral("/var/lib")).isWritable())
        return sys;

    QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (xdg.isEmpty()) {
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty()) return {};
        xdg = home + QStringLiteral("/.local/share");
    }
    return QDir::cleanPath(xdg + QStringLiteral("/lum"));
}

QString CompanionDir(const QString& name, lum::Companion kind)
{
    const QString exeDir = LumApp ? LumApp->ExeDir : QCoreApplication::applicationDirPath();
    return QDir::cleanPath(QString::fromStdString(lum::CompanionFolder(exeDir.toStdString(), name.toStdString(), kind))) +
           QLatin1Char('/');
}

namespace {
// The first folder of a path that is not there as a folder (the path itself
// when its parent is); empty when the whole path is a folder.
QString firstMissingFolder(const QString& path)
{
    QString missing;
    for (QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath()); !QFileInfo(p).isDir();) {
        missing = p;
        const QString parent = QFileInfo(p).absolutePath();
        if (parent == p) break;
        p = parent;
    }
    return missing;
}

// Creates the folders of the layout. A folder that cannot be created is
// reported once: the folders that would go below it fail for the same
// reason and are neither tried nor reported again.
class LayoutFolders {
public:
    void ensure(const QString& dir)
    {
        const QString missing = dir.isEmpty() ? QString() : firstMissingFolder(dir);
        if (!dir.isEmpty() && missing.isEmpty()) return;
        if (!missing.isEmpty() && m_failed.contains(missing)) return;
        if (!EnsureDirectory(dir)) m_failed << missing;
    }

private:
    QStringList m_failed;
};
} // namespace

TLumApplication::TLumApplication(const QString& programFile)
{
    const QString exe = programFile.isEmpty() ? QCoreApplication::applicationFilePath() : programFile;
    const QFileInfo exeInfo(exe);

    // 1, 2: this system always takes the branch of current systems.
    IsVersion6OrLater = true;
    ExeDir = AddTrailingBackslash(QDir::toNativeSeparators(exeInfo.absolutePath()));

    // 3: the name part of the program file, up to its first dot.
    ProgramFileName = exeInfo.fileName();
    ProgramName = ProgramFileName.section(QLatin1Char('.'), 0, 0).toUpper();
    const QString namePart = AddTrailingBackslash(ProgramName);

    // 4, 5
    MachineCode = ComputeMachineCode();
    TblsDir = ExeDir + QStringLiteral("TBLS/");
    DbDir = ExeDir + QStringLiteral("DB/");

    // 6, 7
    if (!IsVersion6OrLater) {
        DataRoot = ExeDir;
        LumImportDir = ParentDirectory(ExeDir) + QStringLiteral("LumImport/");
        LumExportDir = ParentDirectory(ExeDir) + QStringLiteral("LumExport/");
    } else {
        const QString common = CommonAppDataFolder();
        if (!common.isEmpty()) {
            const QString folder = AddTrailingBackslash(common);
            LumImportDir = folder + QStringLiteral("LumImport/");
            LumExportDir = folder + QStringLiteral("LumExport/");
            DataRoot = folder + namePart;
            TblsDir = DataRoot + QStringLiteral("TBLS/");
            DbDir = DataRoot + QStringLiteral("DB/");
        }
    }

    // 8
    LayoutFolders folders;
    folders.ensure(LumImportDir);
    folders.ensure(TblsDir);

    // 9
    DataDir = DataRoot + QStringLiteral("DATA/");
    BaseDir = DataRoot + QStringLiteral("DATA/BASE/");
    TempDir = DataRoot + QStringLiteral("TEMP/");
    CrfDir = DataRoot + QStringLiteral("CRF/");
    LogsDir = DataRoot + QStringLiteral("LOGS/");
    ImportDir = ExeDir + QStringLiteral("IMPORT/");
    NexaDir = DataRoot + QStringLiteral("NEXA32/");
    UpdatesDir = DataRoot + QStringLiteral("UPDATES/");
    TalvDir = ExeDir + QStringLiteral("TALV/");

    // 10
    for (const QString& dir : {DataDir, BaseDir, NetDir(), PrivDir(), TempDir, CrfDir, LogsDir, UpdatesDir})
        folders.ensure(dir);

    // 11: the session's folders, before any table is opened.
    Session().NetFileDir = NetDir();
    Session().PrivateDir = PrivDir();

    // What a program killed while creating a table left in the data folder
    // (a folder whose creator still runs stays; on a file system whose locks
    // do not reach other machines nothing is touched).
    if (QFileInfo(DataDir).isDir() &&
        tabledb::folderSharing(DataDir).mode != tabledb::FolderSharing::Mode::Refused)
        tabledb::removeCreateLeftovers(DataDir);
}

bool DataFolderUsable(const QString& dataDir)
{
    const tabledb::FolderSharing sharing = tabledb::folderSharing(dataDir);
    if (sharing.mode != tabledb::FolderSharing::Mode::Refused) return true;
    MsgOk(sharing.reason, lum::MsgType::Error, 0);
    return false;
}

int InstallReferenceFiles(const QString& shippedDir, const QString& tblsDir)
{
    const QDir from(shippedDir);
    const QDir to(tblsDir);
    // A tables folder that does not exist was reported when it could not be
    // created; the files that would go into it are not reported again.
    if (!from.exists() || !to.exists() || QFileInfo(from.absolutePath()) == QFileInfo(to.absolutePath())) return 0;
    int installed = 0;
    bool reported = false;
    const QStringList files = from.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : files) {
        const QString target = to.filePath(name);
        if (QFileInfo::exists(target)) continue;
        QFile src(from.filePath(name));
        QSaveFile dst(target);
        bool ok = src.open(QIODevice::ReadOnly) && dst.open(QIODevice::WriteOnly);
        while (ok && !src.atEnd()) {
            const QByteArray chunk = src.read(1 << 16);
            ok = !chunk.isEmpty() && dst.write(chunk) == chunk.size();
        }
        ok = ok && src.error() == QFileDevice::NoError && dst.commit();
        if (!ok) {
            dst.cancelWriting();
            // One box for a folder that takes no files, not one per file.
            if (!reported) MsgOk(QStringLiteral("Unable to install reference file ") + target, lum::MsgType::Error, 0);
            reported = true;
            continue;
        }
        ++installed;
    }
    return installed;
}
