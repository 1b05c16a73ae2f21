// The host library called by a program without a widget application: what
// would be a message box goes to the log and to standard error, and nothing
// aborts the caller.
#include "Nexa32.h"
#include "NexaClient.h"
#include "NexaSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace {

// Standard error of the process, caught in a file while it lives.
class CaughtStderr {
public:
    CaughtStderr() {
        std::fflush(stderr);
        m_saved = ::dup(2);
        m_file = std::tmpfile();
        ::dup2(::fileno(m_file), 2);
    }
    ~CaughtStderr() { release(); }
    QByteArray release() {
        if (m_saved < 0)
            return m_text;
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        m_saved = -1;
        std::rewind(m_file);
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, m_file)) > 0)
            m_text.append(buf, qsizetype(n));
        std::fclose(m_file);
        return m_text;
    }

private:
    int m_saved = -1;
    std::FILE* m_file = nullptr;
    QByteArray m_text;
};

unsigned char logon(const char* password) {
    const NexaShortString e("");
    return NexaPreAuthenticate(NexaShortString("DEMO01"), NexaShortString("DEMO"), NexaShortString(password),
                               NexaShortString("ACCESS"), e, e, e, e);
}

QByteArray logText() {
    QFile f(nexa::logPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(NexaWithoutWidgets, RefusalsAndNoticesGoToTheLogAndStandardError) {
    QTemporaryDir root;
    qputenv("LUM_COMMON_APPDATA", root.path().toLocal8Bit());
    nexa::setNexaDir(root.path() + QStringLiteral("/NEXA32"));

    // Before any application exists, then under a non-widget one.
    for (int round = 0; round < 2; ++round) {
        std::unique_ptr<QCoreApplication> app;
        int argc = 1;
        char name[] = "test_nexa32_nowidgets";
        char* argv[] = {name, nullptr};
        if (round == 1)
            app = std::make_unique<QCoreApplication>(argc, argv);
        CaughtStderr err;
        EXPECT_EQ(logon("WRONG"), 0);
        EXPECT_EQ(NexaViewMsg(), 0); // nobody logged on
        EXPECT_EQ(NexaConfiguration(), 0);
        const QByteArray text = err.release();
        EXPECT_TRUE(text.contains("Nexa32: Host Logon: The host refused the logon.")) << text.constData();
        EXPECT_TRUE(text.contains("Log on to see the host messages.")) << text.constData();
        EXPECT_TRUE(logText().contains("The host refused the logon.")) << round;
        EXPECT_FALSE(logText().contains("WRONG")); // the typed password is not written
        EXPECT_NE(logon("DEMO1"), 0);
        nexa::Client::instance().reset();
        QFile::remove(nexa::logPath());
    }
}
