// Where tables may be kept: the file system of the folder decides, a full
// disk and a folder that cannot be written are named as such, and what a
// program killed while creating a table left is cleared once it is gone.
#include "Connection.h"
#include "TableDb.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <utime.h>

using namespace tabledb;

namespace {

TEST(FolderSharing, FileSystemsThatLockAcrossMachinesGetAJournalOthersAreRefused)
{
    using Mode = FolderSharing::Mode;
    struct Case {
        unsigned long magic;
        const char* type;
        const char* options;
        Mode mode;
    };
    const Case cases[] = {
        {0xEF53, "ext4", "rw,relatime", Mode::Local},
        {0x01021994, "tmpfs", "rw", Mode::Local},
        {0x6969, "nfs4", "rw,vers=4.2,hard", Mode::NetworkJournal},
        {0x6969, "nfs", "rw,vers=3,nolock", Mode::Refused},
        {0x6969, "nfs", "rw,vers=3,local_lock=all", Mode::Refused},
        {0xFF534D42, "cifs", "rw,vers=3.0", Mode::NetworkJournal},
        {0xFE534D42, "smb3", "rw,nobrl", Mode::Refused},
        {0x65735546, "fuse.sshfs", "rw,nosuid,nodev", Mode::Refused},
        {0x01021997, "9p", "rw,trans=virtio", Mode::Refused},
        {0x00C36400, "ceph", "rw", Mode::Refused},
    };
    for (const Case& c : cases) {
        const FolderSharing s = sharingFor(QStringLiteral("/srv/lum/DATA"), c.magic, QString::fromLatin1(c.type),
                                           QString::fromLatin1(c.options));
        EXPECT_EQ(s.mode, c.mode) << c.type << ' ' << c.options;
        EXPECT_EQ(s.fileSystem, QString::fromLatin1(c.type));
        if (c.mode == Mode::Refused) {
            // Why, where, and what to do instead.
            EXPECT_TRUE(s.reason.contains(QStringLiteral("/srv/lum/DATA"))) << s.reason.toStdString();
            EXPECT_TRUE(s.reason.contains(QString::fromLatin1(c.type)));
            EXPECT_TRUE(s.reason.contains(QStringLiteral("local disk")));
            EXPECT_TRUE(s.reason.contains(QStringLiteral("PostgreSQL")));
        } else {
            EXPECT_TRUE(s.reason.isEmpty());
        }
    }
    // The folder of this test is local: tables there keep write-ahead logging.
    QTemporaryDir dir;
    EXPECT_EQ(folderSharing(dir.path()).mode, Mode::Local);
    execSql(dir.path(), QStringLiteral("CREATE TABLE \"T.DB\" (Id INTEGER, PRIMARY KEY(Id))"));
    EXPECT_EQ(execSql(dir.path(), QStringLiteral("INSERT INTO \"T.DB\" VALUES (1)")).rowsAffected, 1);
}

TEST(CreateLeftovers, FoldersOfGoneCreatorsAreClearedLiveOnesStay)
{
    QTemporaryDir dir;
    QDir folder(dir.path());
    auto make = [&](const char* name) {
        EXPECT_TRUE(folder.mkdir(QString::fromLatin1(name)));
        QFile f(folder.filePath(QString::fromLatin1(name)) + QStringLiteral("/Company.db"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return folder.filePath(QString::fromLatin1(name));
    };
    const QString live = make(".~create-live01");
    const CreateFolderOwner owner(live); // a creator that still runs
    const QString gone = make(".~create-gone01");
    { const CreateFolderOwner ended(gone); } // its creator ended (killed or not)
    const QString fresh = make(".~create-fresh1"); // no owner file yet: a creator a moment old
    const QString old = make(".~create-old001");   // no owner file, long ago
    const struct utimbuf longAgo {1000000000, 1000000000};
    ASSERT_EQ(::utime(QFile::encodeName(old).constData(), &longAgo), 0);
    const QString other = make("keep-me"); // not a leftover at all

    EXPECT_EQ(removeCreateLeftovers(dir.path()), 2);
    EXPECT_TRUE(QFileInfo(live).isDir());
    EXPECT_FALSE(QFileInfo::exists(gone));
    EXPECT_TRUE(QFileInfo(fresh).isDir());
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_TRUE(QFileInfo(other).isDir());
}

// A small file system of the test's own: a tmpfs (the tests run as root).
class SmallDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_folder = m_dir.filePath(QStringLiteral("DATA"));
        QDir().mkpath(m_folder);
        if (::mount("tmpfs", QFile::encodeName(m_folder).constData(), "tmpfs", 0, "size=512k") != 0)
            GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
        m_mounted = true;
        execSql(m_folder, QStringLiteral("CREATE TABLE \"Inq.DB\" (Id INTEGER, Text CHAR(200), PRIMARY KEY(Id))"));
    }
    void TearDown() override
    {
        if (m_mounted) ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    qint64 rows() { return execSql(m_folder, QStringLiteral("SELECT COUNT(*) FROM \"Inq.DB\"")).rows[0][0].toLongLong(); }
    // Adds rows through a view until the disk is full; returns the error.
    DatabaseError fillUp()
    {
        Table t(m_folder, QStringLiteral("Inq.DB"));
        t.open();
        for (int id = 1;; ++id) {
            try {
                t.append();
                t.fieldByName(QStringLiteral("Id")).setAsInteger(id);
                t.fieldByName(QStringLiteral("Text")).setAsString(QString(200, QLatin1Char('X')));
                t.post();
            } catch (const DatabaseError& e) {
                t.cancel();
                return e;
            }
        }
    }

    QTemporaryDir m_dir;
    QString m_folder;
    bool m_mounted = false;
};

TEST_F(SmallDisk, FullDiskIsNamedAndWhatWasWrittenStays)
{
    const DatabaseError e = fillUp();
    EXPECT_EQ(e.kind(), ErrorKind::DiskFull) << e.what();
    EXPECT_EQ(e.message(), QStringLiteral("Inq.DB cannot be written: the disk is full"));
    const qint64 kept = rows();
    EXPECT_GT(kept, 10);
    // Every row that was written reads back whole.
    EXPECT_EQ(execSql(m_folder, QStringLiteral("SELECT COUNT(*) FROM \"Inq.DB\" WHERE length(Text) = 200")).rows[0][0].toLongLong(),
              kept);
}

TEST_F(SmallDisk, ReadOnlyFolderIsNamed)
{
    execSql(m_folder, QStringLiteral("INSERT INTO \"Inq.DB\" VALUES (1, 'A')"));
    ASSERT_EQ(::mount(nullptr, QFile::encodeName(m_folder).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    try {
        Table t(m_folder, QStringLiteral("Inq.DB"));
        t.open();
        t.append();
        t.fieldByName(QStringLiteral("Id")).setAsInteger(2);
        t.post();
        ADD_FAILURE() << "written into a read-only folder";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::ReadOnly) << e.what();
        EXPECT_EQ(e.message(), QStringLiteral("Inq.DB cannot be written: the folder %1 cannot be written")
                                   .arg(QDir::toNativeSeparators(m_folder)));
    }
}

} // namespace
