#include "FrameFixture.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

namespace {
class SerialScope {
public:
    explicit SerialScope(std::optional<std::uint32_t> serial)
        : m_old(SetVolumeSerialSource([serial] { return serial; }))
    {
    }
    ~SerialScope() { SetVolumeSerialSource(std::move(m_old)); }

private:
    VolumeSerialSource m_old;
};
} // namespace

TEST(MachineCode, XorChainOverTheSerialBytes)
{
    // 0x12345678, least significant byte first: 78 56 34 12.
    // 78^A7=DF, 56^DF=89, 34^89=BD, 12^BD=AF
    EXPECT_EQ(MachineCodeFromSerial(0x12345678u), "DF89BDAF");
    EXPECT_EQ(MachineCodeFromSerial(0), "A7A7A7A7");
    // A change of the lowest byte runs through the whole chain.
    const QString a = MachineCodeFromSerial(0x12345678u);
    const QString b = MachineCodeFromSerial(0x12345679u);
    for (int g = 0; g < 4; ++g) EXPECT_NE(a.mid(2 * g, 2), b.mid(2 * g, 2)) << g;
}

TEST(MachineCode, ComesFromTheSerialSourceOrIsBad)
{
    {
        SerialScope s(0x12345678u);
        EXPECT_EQ(ComputeMachineCode(), "DF89BDAF");
    }
    {
        SerialScope s(std::nullopt);
        EXPECT_EQ(ComputeMachineCode(), "BAD CODE");
    }
    // The system's own: eight hexadecimal digits, or the failure text.
    const QString code = ComputeMachineCode();
    EXPECT_TRUE(code == "BAD CODE" || QRegularExpression("^[0-9A-F]{8}$").match(code).hasMatch()) << code.toStdString();
}

TEST_F(FrameTest, LayoutBelowTheCommonFolder)
{
    SerialScope s(0x12345678u);
    TLumApplication app("/opt/lum/bin/tnoxa");
    EXPECT_TRUE(app.IsVersion6OrLater);
    EXPECT_EQ(app.ExeDir, "/opt/lum/bin/");
    EXPECT_EQ(app.DataRoot, dataRoot());
    EXPECT_EQ(app.MachineCode, "DF89BDAF");
    const struct {
        QString value, expected;
    } fields[] = {
        {app.DataDir, dataRoot() + "DATA/"},       {app.BaseDir, dataRoot() + "DATA/BASE/"},
        {app.TempDir, dataRoot() + "TEMP/"},       {app.TblsDir, dataRoot() + "TBLS/"},
        {app.DbDir, dataRoot() + "DB/"},           {app.CrfDir, dataRoot() + "CRF/"},
        {app.LogsDir, dataRoot() + "LOGS/"},       {app.ImportDir, "/opt/lum/bin/IMPORT/"},
        {app.LumImportDir, common() + "LumImport/"}, {app.LumExportDir, common() + "LumExport/"},
        {app.NexaDir, dataRoot() + "NEXA32/"},     {app.UpdatesDir, dataRoot() + "UPDATES/"},
        {app.TalvDir, "/opt/lum/bin/TALV/"},       {app.NetDir(), dataRoot() + "DATA/NET"},
        {app.PrivDir(), dataRoot() + "DATA/PRIV"},
    };
    for (const auto& f : fields) EXPECT_EQ(f.value, f.expected);

    // Created: these; not created: DB, NEXA32, LumExport.
    for (const QString& d : {app.LumImportDir, app.TblsDir, app.DataDir, app.BaseDir, app.NetDir(), app.PrivDir(),
                             app.TempDir, app.CrfDir, app.LogsDir, app.UpdatesDir})
        EXPECT_TRUE(QFileInfo(d).isDir()) << d.toStdString();
    for (const QString& d : {app.DbDir, app.NexaDir, app.LumExportDir})
        EXPECT_FALSE(QFileInfo::exists(d)) << d.toStdString();
    EXPECT_EQ(Session().NetFileDir, app.NetDir());
    EXPECT_EQ(Session().PrivateDir, app.PrivDir());
    EXPECT_TRUE(msgs.boxes().empty());
}

TEST_F(FrameTest, DataRootNameIsTheProgramNameUpToItsFirstDot)
{
    EXPECT_EQ(TLumApplication("/x/TN.NEW.EXE").DataRoot, common() + "TN/");
    EXPECT_EQ(TLumApplication("/x/tnoxa").ProgramName, "TNOXA");
}

TEST_F(FrameTest, FoldersThatCannotBeCreatedAreReportedAndStartUpGoesOn)
{
    // The data root cannot be made: reported once, with the first folder
    // that needed it, not again for every folder or file below it.
    writeFile(common() + "TNOXA", "not a folder");
    TdmLumMain dm(nullptr, programFile());
    EXPECT_EQ(msgs.texts(), QStringList{"Unable to create directory " + dataRoot() + "TBLS/"});
    EXPECT_EQ(readFile(common() + "TNOXA"), "not a folder");

    // No common folder at all: one box, for the first folder below it.
    msgs.clear();
    qputenv("LUM_COMMON_APPDATA", QFile::encodeName(common() + "TNOXA"));
    TLumApplication app(programFile());
    EXPECT_EQ(msgs.texts(), QStringList({"Unable to create directory " + common() + "TNOXA/LumImport/"}));

    // Two folders that cannot be made: one box each.
    msgs.clear();
    qputenv("LUM_COMMON_APPDATA", QFile::encodeName(tmp.path()));
    QDir(common() + "LumImport").removeRecursively();
    writeFile(common() + "LumImport", "not a folder");
    TLumApplication again(programFile());
    EXPECT_EQ(msgs.texts(), QStringList({"Unable to create directory " + common() + "LumImport/",
                                         "Unable to create directory " + dataRoot() + "TBLS/"}));
}

TEST_F(FrameTest, ReferenceFilesAreInstalledWhenMissingAndKeptOtherwise)
{
    const QString shipped = common() + "ship/";
    writeFile(shipped + "StateCds.db", "new states");
    writeFile(shipped + "TNLookUp.TAB", "new list");
    writeFile(common() + "tbls/TNLookUp.TAB", "local list");
    EXPECT_EQ(InstallReferenceFiles(shipped, common() + "tbls/"), 1);
    EXPECT_EQ(readFile(common() + "tbls/StateCds.db"), "new states");
    EXPECT_EQ(readFile(common() + "tbls/TNLookUp.TAB"), "local list");

    // A target folder that does not exist was reported when it could not be
    // made; its files are not reported again, and nothing is written.
    writeFile(common() + "blocked", "file");
    EXPECT_EQ(InstallReferenceFiles(shipped, common() + "blocked/"), 0);
    EXPECT_TRUE(msgs.boxes().empty());
    EXPECT_EQ(readFile(common() + "blocked"), "file");
}

TEST_F(FrameTest, ASecondProgramEndsAtOnceAndSilently)
{
    const QString exe = programFile();
    ASSERT_TRUE(QFileInfo(exe).isExecutable()) << exe.toStdString();
    const QString run = common() + "run";
    QDir().mkpath(run);
    QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LUM_COMMON_APPDATA", tmp.path());
    env.insert("XDG_RUNTIME_DIR", run);
    env.insert("QT_QPA_PLATFORM", "offscreen");

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(exe, {});
    ASSERT_TRUE(first.waitForStarted(5000));
    // The first one holds the lock once it has laid out its folders.
    QElapsedTimer t;
    t.start();
    while (!QFile::exists(dataRoot() + "DATA/Company.db") && t.elapsed() < 20000) QThread::msleep(50);
    ASSERT_TRUE(QFile::exists(dataRoot() + "DATA/Company.db"));
    ASSERT_TRUE(QFile::exists(run + "/TN_SingleInstance"));

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(exe, {});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardOutput().isEmpty());
    EXPECT_TRUE(second.readAllStandardError().isEmpty());

    EXPECT_EQ(first.state(), QProcess::Running); // untouched
    first.kill();
    first.waitForFinished(5000);

    // With the first one gone, the lock is free again.
    const QByteArray oldRun = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(run));
    EXPECT_TRUE(AcquireSingleInstance());
    qputenv("XDG_RUNTIME_DIR", oldRun);
}

// Without a runtime folder the lock lives in a folder of the user's own in
// the temporary folder, made private; a folder planted there by someone else
// (a link, or open to others) is not used, and no link is ever followed.
TEST_F(FrameTest, SingleInstanceLockWithoutRuntimeFolderIsPrivateAndFollowsNoLink)
{
    const QByteArray oldRun = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qunsetenv("XDG_RUNTIME_DIR");
    const QString shared = common() + "shared-tmp";
    QDir().mkpath(shared);
    qputenv("TMPDIR", QFile::encodeName(shared));
    const QString mine = shared + QStringLiteral("/lum-%1").arg(::geteuid());
    const QString target = common() + "elsewhere";
    QDir().mkpath(target);

    // A link planted in place of the folder.
    ASSERT_TRUE(QFile::link(target, mine));
    EXPECT_TRUE(AcquireSingleInstance());
    EXPECT_FALSE(QFileInfo::exists(target + "/TN_SingleInstance"));
    QFile::remove(mine);

    // A folder that others may write.
    QDir().mkpath(mine);
    ::chmod(QFile::encodeName(mine).constData(), 0777);
    EXPECT_TRUE(AcquireSingleInstance());
    EXPECT_FALSE(QFileInfo::exists(mine + "/TN_SingleInstance"));
    QDir(mine).removeRecursively();

    // A private folder of the user's own with a link planted as the lock file.
    ASSERT_EQ(::mkdir(QFile::encodeName(mine).constData(), 0700), 0);
    ASSERT_TRUE(QFile::link(target + "/planted", mine + "/TN_SingleInstance"));
    EXPECT_TRUE(AcquireSingleInstance());
    EXPECT_FALSE(QFileInfo::exists(target + "/planted"));
    QDir(mine).removeRecursively();

    // Nothing there: the folder is made private, the lock taken, and a
    // second taker is refused.
    EXPECT_TRUE(AcquireSingleInstance());
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(mine).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_TRUE(QFileInfo::exists(mine + "/TN_SingleInstance"));
    EXPECT_FALSE(AcquireSingleInstance());

    qputenv("XDG_RUNTIME_DIR", oldRun);
    if (oldTmp.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", oldTmp);
}
