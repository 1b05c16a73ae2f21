// The notice of the reply reports as a real program prints it: transmit_worker
// transmits a vehicle, a plate and a licence inquiry to the built-in demo host
// from a working folder that the test watches, the notice file in it. Whatever
// the notice holds (4 MB of text, 50,000 paragraphs, pictures) every report
// is one page that shows the notice's start; the converter runs once for the
// transmission, in a private folder (0700) below the temporary folder, which
// is gone afterwards; nothing in the working folder is written, and nothing
// there but the notice is even opened (a planted pict001.png included).
#include "InquiryFixture.h"

#include <HostData.h>
#include <NoticeFiles.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace {

struct NoticeCase {
    const char* name;
    QByteArray (*rtf)();
    bool picture;
};
void PrintTo(const NoticeCase& c, std::ostream* out) { *out << c.name; }

QImage redPicture()
{
    QImage picture(24, 12, QImage::Format_RGB32);
    picture.fill(Qt::red);
    return picture;
}

const NoticeCase kNotices[] = {
    {"FourMegabytes", [] { return lumtest::noticeOfWords(4 * 1024 * 1024); }, false},
    {"FiftyThousandParagraphs", [] { return lumtest::noticeOfParagraphs(1'900'000); }, false},
    {"Pictures",
     [] {
         return lumtest::rtfHead() + "{\\b NOTICE:} with pictures " + lumtest::rtfPicture(redPicture()) + " and " +
                lumtest::rtfPicture(redPicture()) + "\\par}";
     },
     true},
};

// What happens in one folder, as inotify reports it: the names created,
// written, moved in or out, deleted, and opened.
class FolderWatch {
public:
    explicit FolderWatch(const QString& folder)
    {
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0)
            m_watch = inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                                        IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                            IN_DELETE | IN_OPEN);
    }
    ~FolderWatch()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool isValid() const { return m_fd >= 0 && m_watch >= 0; }

    // Events since the last call: "CREATE name", "OPEN name" and so on; a
    // folder created is "MKDIR name".
    QStringList events()
    {
        QStringList out;
        alignas(inotify_event) char buffer[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                const QString name = e->len ? QFile::decodeName(e->name) : QStringLiteral(".");
                const struct {
                    uint32_t mask;
                    const char* what;
                } kinds[] = {{IN_CREATE, "CREATE"}, {IN_MODIFY, "MODIFY"},   {IN_ATTRIB, "ATTRIB"},
                             {IN_MOVED_FROM, "MOVED_FROM"}, {IN_MOVED_TO, "MOVED_TO"}, {IN_DELETE, "DELETE"},
                             {IN_OPEN, "OPEN"}};
                for (const auto& k : kinds)
                    if (e->mask & k.mask)
                        out << QString::fromLatin1((e->mask & IN_ISDIR) && k.mask == IN_CREATE ? "MKDIR" : k.what) +
                                   QLatin1Char(' ') + name;
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
        return out;
    }

private:
    int m_fd = -1;
    int m_watch = -1;
};

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

class TransmitNotice : public InquiryWorld, public ::testing::WithParamInterface<NoticeCase> {};

TEST_P(TransmitNotice, EveryReportPrintsTheNoticeAndNothingIsWrittenOutsideAPrivateFolder)
{
    const NoticeCase& notice = GetParam();
    addCodes(1, QStringLiteral("DEMO01"));
    ASSERT_NO_FATAL_FAILURE(shareRootWithWorker());
    // A vehicle, a plate and a licence the demo host knows.
    const hostsim::HostData host = hostsim::generateDemoData();
    addInquiry(QStringLiteral("VIN:") + host.vehicles.at(0).vin, QStringLiteral("N1"));
    addInquiry(QStringLiteral("LIC:") + host.vehicles.at(1).plate, QStringLiteral("N2"));
    addInquiry(QStringLiteral("DLN:") + host.licences.at(2).number, QStringLiteral("N3"));

    QTemporaryDir work, tmp, bin, pdfs, runtime;
    ASSERT_TRUE(work.isValid() && tmp.isValid() && bin.isValid() && pdfs.isValid() && runtime.isValid());
    writeFile(work.filePath(QStringLiteral("TNNotice.rtf")), notice.rtf());
    // Another program's picture in the working folder, named as the
    // converter names the first one.
    QImage planted(7, 7, QImage::Format_RGB32);
    planted.fill(Qt::blue);
    ASSERT_TRUE(planted.save(work.filePath(QStringLiteral("pict001.png"))));
    // The converter, watched: each run notes its folder and that folder's mode.
    const QString unrtf = QStandardPaths::findExecutable(QStringLiteral("unrtf"));
    ASSERT_FALSE(unrtf.isEmpty());
    const QString log = bin.filePath(QStringLiteral("converter.log"));
    writeFile(bin.filePath(QStringLiteral("unrtf")),
              QStringLiteral("#!/bin/sh\nprintf '%s %s\\n' \"$(pwd -P)\" \"$(stat -c %a .)\" >> '%1'\nexec '%2' \"$@\"\n")
                  .arg(log, unrtf)
                  .toUtf8());
    QFile::setPermissions(bin.filePath(QStringLiteral("unrtf")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    FolderWatch workWatch(work.path()), tmpWatch(tmp.path());
    ASSERT_TRUE(workWatch.isValid() && tmpWatch.isValid());
    QProcess worker;
    worker.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/transmit_worker"));
    worker.setArguments({pdfs.path(), QStringLiteral("--select-all")});
    worker.setWorkingDirectory(work.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), tmp.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path()); // else Qt makes one in TMPDIR
    env.insert(QStringLiteral("PATH"), bin.path() + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    worker.setProcessEnvironment(env);
    worker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    worker.start();
    ASSERT_TRUE(worker.waitForStarted(10000));
    ASSERT_TRUE(worker.waitForFinished(120000));
    const QString out = QString::fromUtf8(worker.readAllStandardOutput());
    ASSERT_TRUE(out.contains(QStringLiteral("\nDONE"))) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("BOX "))) << out.toStdString();

    // Three reports of one page each, the notice's start at their foot,
    // the pictures with it.
    const QStringList reports = QDir(pdfs.path()).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
    ASSERT_EQ(reports.size(), 3) << out.toStdString();
    for (const QString& report : reports) {
        SCOPED_TRACE(report.toStdString());
        const QString pdf = pdfs.filePath(report);
        EXPECT_TRUE(run(QStringLiteral("pdfinfo"), {pdf}).contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))));
        const QString text = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        EXPECT_TRUE(text.contains(QStringLiteral("NOTICE:")));
        EXPECT_FALSE(text.contains(QStringLiteral("LASTWORD")) || text.contains(QStringLiteral("LASTPARAGRAPH")));
        const QStringList images = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf})
                                       .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                       .mid(2);
        EXPECT_EQ(images.size(), notice.picture ? 2 : 0);
        for (const QString& image : images)
            EXPECT_TRUE(image.simplified().section(QLatin1Char(' '), 3, 4) == QStringLiteral("24 12"))
                << image.toStdString();
    }

    // One conversion for the transmission, in a private folder of the
    // temporary folder.
    QFile ran(log);
    ASSERT_TRUE(ran.open(QIODevice::ReadOnly));
    const QStringList runs = QString::fromUtf8(ran.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(runs.size(), 1) << runs.join(QLatin1Char('|')).toStdString();
    const QString folder = runs[0].section(QLatin1Char(' '), 0, -2);
    EXPECT_EQ(QFileInfo(folder).path().toStdString(), QFileInfo(tmp.path()).canonicalFilePath().toStdString());
    EXPECT_EQ(runs[0].section(QLatin1Char(' '), -1), QStringLiteral("700"));
    EXPECT_FALSE(QFileInfo::exists(folder));

    // The working folder: the notice read, nothing else opened or written.
    EXPECT_EQ(workWatch.events(), QStringList{QStringLiteral("OPEN TNNotice.rtf")});
    // The temporary folder: private folders only, and none left.
    for (const QString& e : tmpWatch.events())
        EXPECT_FALSE(e.startsWith(QStringLiteral("CREATE ")) || e.startsWith(QStringLiteral("MOVED_TO ")))
            << e.toStdString();
    EXPECT_TRUE(QDir(tmp.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

INSTANTIATE_TEST_SUITE_P(Notices, TransmitNotice, ::testing::ValuesIn(kNotices),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
