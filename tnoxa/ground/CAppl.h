#pragma once
// The program's place on the workstation: the single-instance rule, the
// folder layout object and the machine code.
#include <QString>
#include <SuitePaths.h>

#include <cstdint>
#include <functional>
#include <optional>

// --- Single instance -------------------------------------------------------

// Name of the lock that keeps a second copy of the program from running.
inline constexpr const char* kSingleInstanceName = "TN_SingleInstance";

// Takes the program's single-instance lock, an exclusive lock on the file
// "TN_SingleInstance" in a folder only this user can write: $XDG_RUNTIME_DIR,
// else the folder "lum-" + the user's number in the temporary folder, made
// with access for the user alone (a folder of another owner, with wider
// access or a link in its place is not used; the file is never reached
// through a link). Returns false only when another process holds it; any
// other failure lets the program run. The lock is never released
// explicitly: the system drops it when the process ends.
bool AcquireSingleInstance();

// --- Machine code ----------------------------------------------------------

// The 32-bit serial of the volume that holds the root folder, or nothing when
// it cannot be read.
using VolumeSerialSource = std::function<std::optional<std::uint32_t>()>;

// Installs the source of the volume serial (for tests); an empty source
// restores the system's. Returns the previous source.
VolumeSerialSource SetVolumeSerialSource(VolumeSerialSource source);

// The serial of the file system holding "/": the file system id the kernel
// derives from the volume's UUID, folded to 32 bits.
std::optional<std::uint32_t> SystemVolumeSerial();

// The machine code of a serial: its four bytes, least significant first, run
// through an XOR chain that starts with the key 0xA7 and then uses each
// result byte as the next key; written as eight uppercase hexadecimal digits.
QString MachineCodeFromSerial(std::uint32_t serial);

// The workstation's machine code; "BAD CODE" when the serial cannot be read.
QString ComputeMachineCode();

// --- Folder layout ---------------------------------------------------------

// False, after an error box that says why and what to do, when the data
// folder lies on a file system where tables shared by several workstations
// would be lost (a network file system that cannot lock across machines).
bool DataFolderUsable(const QString& dataDir);

// The common application-data folder, without a trailing separator:
// $LUM_COMMON_APPDATA when set, else /var/lib/lum when writable, else
// $XDG_DATA_HOME/lum (default ~/.local/share/lum). Empty when none can be
// determined.
QString CommonAppDataFolder();

// The table session's folders, handed over by the folder layout object
// before any table is opened.
struct TSessionFolders {
    QString NetFileDir;
    QString PrivateDir;
};
TSessionFolders& Session();

// The folder layout object: one per process (LumApp). Every folder value ends
// with the platform separator.
class TLumApplication {
public:
    // Builds every field, creates the folders and sets the session folders.
    // programFile: the program file's full path (default: this process's).
    explicit TLumApplication(const QString& programFile = {});

    bool IsVersion6OrLater = true;
    QString ExeDir;
    QString DataRoot;
    QString MachineCode;
    QString DataDir;
    QString BaseDir;
    QString TempDir;
    QString TblsDir;
    QString DbDir;
    QString CrfDir;
    QString LogsDir;
    QString ImportDir;
    QString LumImportDir;
    QString LumExportDir;
    QString NexaDir;
    QString UpdatesDir;
    QString TalvDir;

    // The program file's name up to its first dot, upper case ("TNOXA").
    QString ProgramName;
    // The program file's name without folder ("tnoxa").
    QString ProgramFileName;

    QString NetDir() const { return DataRoot + QStringLiteral("DATA/NET"); }
    QString PrivDir() const { return DataRoot + QStringLiteral("DATA/PRIV"); }
};

// The one folder layout object of the process; null before the main data
// module creates it and after the main window releases it.
extern TLumApplication* LumApp;

// The folder (with a trailing separator) that holds `name`, a file shipped
// with the program: ExeDir when the file is there (a build tree), else its
// installed place (the library folder or the shared data folder), found
// relative to ExeDir.
QString CompanionDir(const QString& name, lum::Companion kind);

// Copies every file of the folder of shipped reference files (ExeDir +
// "TBLS/", or the installed one) that the tables folder lacks; files already there are kept as they
// are. Each copy lands whole or not at all; a file that cannot be installed
// is reported with an error box. Returns the number of files installed.
int InstallReferenceFiles(const QString& shippedDir, const QString& tblsDir);
