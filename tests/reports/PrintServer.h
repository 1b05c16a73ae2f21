#pragma once
// A print server of the test program's own (tools/cups-pdf-server.sh): a
// cupsd on a socket in a temporary folder with the cups-pdf printers "PDF"
// (the system's selected printer) and "PDF2". It is started before the first
// test and stopped after the last one; the program reaches it through
// CUPS_SERVER, so the machine's own print server is left alone.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

class TPrintServer : public ::testing::Environment {
public:
    static TPrintServer*& instance()
    {
        static TPrintServer* p = nullptr;
        return p;
    }

    void SetUp() override
    {
        instance() = this;
        // cups-pdf writes only for a server that runs as root (as CI does).
        if (geteuid() != 0) return;
        ASSERT_TRUE(m_dir.isValid());
        QProcess p;
        p.start(script(), {QStringLiteral("start"), m_dir.path(), QStringLiteral("PDF"), QStringLiteral("PDF2")});
        ASSERT_TRUE(p.waitForFinished(60000));
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        for (const QString& line : out.split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("CUPS_SERVER="))) qputenv("CUPS_SERVER", line.mid(12).toLocal8Bit());
        m_running = true;
    }

    void TearDown() override
    {
        if (m_running) QProcess::execute(script(), {QStringLiteral("stop"), m_dir.path()});
        m_running = false;
    }

    bool running() const { return m_running; }
    QString outDir() const { return m_dir.path() + QStringLiteral("/out"); }

    // Waits for the next PDF file the printers write and returns its path.
    QString waitForOutput(int timeoutMs = 60000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            const QFileInfoList files = QDir(outDir()).entryInfoList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Time);
            for (const QFileInfo& f : files) {
                if (m_seen.contains(f.fileName())) continue;
                // cups-pdf writes the file first and sets its mode last.
                const qint64 size = f.size();
                QThread::msleep(300);
                if (size > 0 && QFileInfo(f.filePath()).size() == size) {
                    m_seen << f.fileName();
                    return f.filePath();
                }
            }
            QThread::msleep(100);
        }
        return {};
    }

private:
    static QString script() { return QStringLiteral(LUM_SOURCE_DIR "/tools/cups-pdf-server.sh"); }
    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/lum-cups-XXXXXX")};
    bool m_running = false;
    QStringList m_seen;
};

#define REQUIRE_PRINT_SERVER()                                                                    \
    do {                                                                                          \
        if (!TPrintServer::instance() || !TPrintServer::instance()->running())                   \
            GTEST_SKIP() << "printing through cups-pdf needs a print server running as root";     \
    } while (0)
