// A data folder on a network file system that keeps its locks on one machine:
// the folder mounted twice through sshfs (a private sshd on 127.0.0.1, started
// and stopped here), a workstation on each mount. Both refuse the folder at
// start with a box that says why; no table is written there.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

namespace {

// Searches only these four system folders and returns an empty string when the program is in none
// of them; callers treat empty as "missing".
QString tool(const QString& name) {
    return QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"),
                                                 QStringLiteral("/sbin"), QStringLiteral("/bin")});
}

// Succeeds only when the process ends within 30 seconds, exits normally and returns code 0.
// Standard output and error are merged, and they are captured after the wait even when the run
// fails, so a caller can report why.
bool run(const QString& program, const QStringList& args, QString* output = nullptr) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    const bool ok = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (output)
        *output = QString::fromUtf8(p.readAll());
    return ok;
}

// Listening on port 0 lets the system pick a free local port. The probe closes when it goes out of
// scope, which leaves the port free for sshd to bind later.
int freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// SetUp skips rather than fails whenever FUSE, a tool or the mount is unavailable. Otherwise it
// builds keys and a config, starts sshd and mounts one shared folder twice. TearDown undoes the
// mounts and the server.
class NetworkFolder : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QFile::exists(QStringLiteral("/dev/fuse")))
            GTEST_SKIP() << "FUSE is not available here (no /dev/fuse)";
        m_sshd = tool(QStringLiteral("sshd"));
        m_sshfs = tool(QStringLiteral("sshfs"));
        m_fusermount = tool(QStringLiteral("fusermount3"));
        if (m_fusermount.isEmpty())
            m_fusermount = tool(QStringLiteral("fusermount"));
        if (m_sshd.isEmpty() || m_sshfs.isEmpty() || m_fusermount.isEmpty())
            GTEST_SKIP() << "sshd, sshfs or fusermount is missing (packages openssh-server, sshfs)";
        // The temporary folder holds the keys, the sshd config, the shared folder and both mount
        // points, and all of it is removed with the fixture.
        ASSERT_TRUE(m_dir.isValid());
        const QString d = m_dir.path();
        QDir().mkpath(QStringLiteral("/run/sshd")); // sshd's privilege separation folder
        // The empty -N passphrase lets sshfs use the keys under BatchMode without ever prompting.
        for (const char* key : {"host_key", "user_key"})
            ASSERT_TRUE(run(tool(QStringLiteral("ssh-keygen")),
                            {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"),
                             QString(), QStringLiteral("-f"), d + QLatin1Char('/') + QLatin1String(key)}));
        // Authorizing the user key on this same server lets sshfs log in as root with it.
        ASSERT_TRUE(QFile::copy(d + QStringLiteral("/user_key.pub"), d + QStringLiteral("/authorized_keys")));
        m_port = freePort();
        QFile config(d + QStringLiteral("/sshd_config"));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        // StrictModes no stops sshd rejecting keys in the temporary folder for its ownership or
        // permissions. internal-sftp serves sshfs without an external sftp server.
        config.write(QStringLiteral("Port %1\nListenAddress 127.0.0.1\nHostKey %2/host_key\n"
                                    "AuthorizedKeysFile %2/authorized_keys\nPermitRootLogin yes\n"
                                    "PasswordAuthentication no\nStrictModes no\nUsePAM no\n"
                                    "Subsystem sftp internal-sftp\n")
                         .arg(m_port)
                         .arg(d)
                         .toUtf8());
        config.close();
        m_server.setProcessChannelMode(QProcess::ForwardedChannels);
        // -D keeps sshd in the foreground, so this QProcess owns it and TearDown can terminate it.
        // -e sends its log to standard error, which is forwarded to the test output.
        m_server.start(m_sshd, {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"),
                                d + QStringLiteral("/sshd_config")});
        ASSERT_TRUE(m_server.waitForStarted());
        QDir().mkpath(d + QStringLiteral("/share"));
        // Both mount points show the same share folder, so the two workstations see one data
        // folder through two separate FUSE mounts.
        for (const char* m : {"m1", "m2"}) {
            const QString point = d + QLatin1Char('/') + QLatin1String(m);
            QDir().mkpath(point);
            QString out;
            bool mounted = false;
            // Up to 50 tries, 100 ms apart, because waitForStarted only means sshd was launched,
            // not that it is already listening.
            for (int attempt = 0; attempt < 50 && !mounted; ++attempt) {
                mounted = run(m_sshfs, {QStringLiteral("root@127.0.0.1:") + d + QStringLiteral("/share"), point,
                                        QStringLiteral("-o"),
                                        QStringLiteral("port=%1,IdentityFile=%2/user_key,StrictHostKeyChecking=no,"
                                                       "UserKnownHostsFile=/dev/null,BatchMode=yes")
                                            .arg(m_port)
                                            .arg(d)},
                              &out);
                if (!mounted)
                    QThread::msleep(100); // sshd is still starting
            }
            if (!mounted)
                GTEST_SKIP() << "sshfs cannot mount here: " << out.toStdString();
            // Only mounts that succeeded are recorded, so TearDown unmounts nothing that was never
            // mounted.
            m_mounts << point;
        }
    }

    void TearDown() override {
        // The mounts are released while sshd is still running; the server is stopped afterwards.
        for (const QString& m : m_mounts)
            run(m_fusermount, {QStringLiteral("-u"), m});
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            m_server.waitForFinished(5000);
        }
    }

    QTemporaryDir m_dir;
    QString m_sshd, m_sshfs, m_fusermount;
    int m_port = 0;
    QProcess m_server;
    QStringList m_mounts;
};

TEST_F(NetworkFolder, BothWorkstationsRefuseTheFolderAndWriteNoTable) {
    for (int i = 0; i < m_mounts.size(); ++i) {
        // Each workstation gets its own runtime folder, readable and writable by its owner alone,
        // as XDG_RUNTIME_DIR expects.
        const QString runtime = m_dir.path() + QStringLiteral("/run%1").arg(i);
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcess ws;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The workstation's common data folder is set to its own mount of the shared folder.
        env.insert(QStringLiteral("LUM_COMMON_APPDATA"), m_mounts.at(i));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        ws.setProcessEnvironment(env);
        ws.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        ws.start(QCoreApplication::applicationDirPath() + QStringLiteral("/workstation"),
                 {QString::number(i), QString::number(1000 + i), QStringLiteral("CLERK%1").arg(i + 1),
                  QStringLiteral("PASS%1").arg(i + 1), QStringLiteral("1"), QStringLiteral("3"), m_dir.path()});
        // Standard output is read only after the process has exited. On failure, every line is
        // shown joined with '|'.
        ASSERT_TRUE(ws.waitForFinished(60000));
        const QStringList lines = QString::fromUtf8(ws.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_TRUE(lines.contains(QStringLiteral("REFUSED"))) << lines.join(QLatin1Char('|')).toStdString();
        const QStringList boxes = lines.filter(QRegularExpression(QStringLiteral("^BOX ")));
        // Exactly one BOX line must appear, and it must name both the file system type and the
        // mount path.
        ASSERT_EQ(boxes.size(), 1) << lines.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(boxes[0].contains(QStringLiteral("fuse.sshfs"))) << boxes[0].toStdString();
        EXPECT_TRUE(boxes[0].contains(m_mounts.at(i))) << boxes[0].toStdString();
    }
    // Not one table in the shared data folder.
    QDirIterator it(m_dir.path() + QStringLiteral("/share/WORKSTATION/DATA"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        EXPECT_FALSE(f.endsWith(QStringLiteral(".DB"), Qt::CaseInsensitive)) << f.toStdString();
    }
}

} // namespace
