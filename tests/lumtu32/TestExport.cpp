// The library's export, loaded by name as the suite's programs load it.
#include "LumtuFixture.h"

#include <lumtu32.h>

#include <QDialog>
#include <QLibrary>
#include <QPushButton>
#include <QProcess>
#include <QTemporaryDir>
#include <QDir>
#include <QFile>

namespace {

using ExportTest = LumtuTest;

// Builds a length-prefixed string: one byte holding the UTF-8 byte count, then the bytes; "/t/"
// becomes the byte 3 followed by "/t/".
QByteArray shortString(const QString& s)
{
    const QByteArray utf8 = s.toUtf8();
    return char(utf8.size()) + utf8;
}

// The static QLibrary loads liblumtu32.so from the test program's own folder once, for all tests;
// the result is null when the library or the symbol cannot be found, which each test asserts
// against.
LumTableMaintenanceFn exported()
{
    static QLibrary lib(QCoreApplication::applicationDirPath() + QStringLiteral("/liblumtu32.so"));
    return reinterpret_cast<LumTableMaintenanceFn>(lib.resolve("LumTableMaintenance"));
}

TEST_F(ExportTest, ReturnsTrueAfterAPlainCloseAndLeavesNoWindowBehind)
{
    auto fn = exported();
    ASSERT_NE(fn, nullptr);
    QString title;
    // Set up before the call because the export blocks in its modal loop; the 10 ms timer fires
    // inside that loop, reads the title and clicks Close.
    whenModal<QDialog>([&](QDialog* w) {
        title = w->windowTitle();
        w->findChild<QPushButton*>(QStringLiteral("cmdClose"))->click();
    });
    const QByteArray table = shortString(tableDir), work = shortString(workDir);
    EXPECT_TRUE(fn(reinterpret_cast<const unsigned char*>(table.constData()),
                   reinterpret_cast<const unsigned char*>(work.constData())));
    EXPECT_EQ(title, QStringLiteral("Lum - Table Maintenance Utility"));
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
}

TEST_F(ExportTest, AMissingUtilityLibraryIsReportedAndTheCallReturns)
{
    auto fn = exported();
    ASSERT_NE(fn, nullptr);
    const QByteArray previous = qgetenv("LUM_TUTIL32_PATH");
    // Points the utility library's path at a file that does not exist in the temporary root.
    qputenv("LUM_TUTIL32_PATH", (root.path() + QStringLiteral("/libtutil32.so")).toLocal8Bit());
    const QByteArray table = shortString(tableDir), work = shortString(workDir);
    const bool result = fn(reinterpret_cast<const unsigned char*>(table.constData()),
                           reinterpret_cast<const unsigned char*>(work.constData()));
    // The old value is restored before any check, so later tests load the real utility library
    // even if this one fails.
    if (previous.isEmpty())
        qunsetenv("LUM_TUTIL32_PATH");
    else
        qputenv("LUM_TUTIL32_PATH", previous);
    EXPECT_FALSE(result);
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Unable to Load TUTIL32.DLL")});
    EXPECT_EQ(boxes.boxes().at(0).type, lum::MsgType::Error);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
}

} // namespace

namespace {

// lumtu maintains table files: given a server, or a data folder whose
// settings keep its tables on one, it says so and opens nothing.
TEST(LumtuProgram, RefusesTablesKeptOnADatabaseServer)
{
    QTemporaryDir root;
    QDir(root.path()).mkpath("DATA");
    QFile ini(root.path() + "/TNCONFIG.INI");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Settings]\nMenu Left=3\n[DataServer]\nConnection=service=dealer\n");
    ini.close();
    // Each argument is paired with the server text the message must name: a server address names
    // itself; a data folder names the Connection from TNCONFIG.INI in the folder above it.
    const struct {
        QString arg;
        QString named;
    } cases[] = {{"postgresql://lum@dealer-server/dealer", "postgresql://lum@dealer-server/dealer"},
                 {root.path() + "/DATA/", "service=dealer"}};
    for (const auto& c : cases) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QCoreApplication::applicationDirPath() + "/lumtu", {c.arg});
        ASSERT_TRUE(p.waitForFinished(30000));
        const QString out = QString::fromLocal8Bit(p.readAll());
        // Exit code 2 means the program refused before opening any table.
        EXPECT_EQ(p.exitCode(), 2) << out.toStdString();
        EXPECT_TRUE(out.contains("database server " + c.named)) << out.toStdString();
        EXPECT_TRUE(out.contains("lumtu works on table files only")) << out.toStdString();
    }
}

} // namespace
