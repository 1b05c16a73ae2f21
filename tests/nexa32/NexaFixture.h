#pragma once
// A temporary data root, a small host data set and the library's settings
// pointing at either a real lum-hostsim process or the built-in demo host.
#include "HostSimProcess.h"
#include "TestData.h"

#include "MessageBox.h"
#include "Nexa32.h"
#include "NexaClient.h"
#include "NexaSupport.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>

enum class HostMode { Server, Demo };

inline std::string modeName(const ::testing::TestParamInfo<HostMode>& info) {
    return info.param == HostMode::Server ? "Server" : "Demo";
}

class NexaFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        qputenv("LUM_COMMON_APPDATA", m_root.path().toLocal8Bit());
        nexa::setNexaDir(QString());
        nexa::Client::instance().reset();
        m_dataFile = writeTestHostData(m_root.path());
    }
    void TearDown() override {
        NexaLumHostClose();
        nexa::Client::instance().reset();
    }

    // Points the library at a host; the reply time-out is short for tests.
    void useHost(HostMode mode, int replyTimeoutMs = 3000) {
        nexa::Settings s;
        if (mode == HostMode::Server) {
            if (!m_server)
                m_server =
                    std::make_unique<HostSimProcess>(QStringList{QStringLiteral("--data"), m_dataFile});
            s.host = nexa::Settings::Host::Server;
            s.port = m_server->port();
        } else {
            s.host = nexa::Settings::Host::Demo;
            s.demoData = m_dataFile;
        }
        s.connectTimeoutMs = 5000;
        s.replyTimeoutMs = replyTimeoutMs;
        ASSERT_TRUE(s.save());
    }

    static unsigned char logon(const char* cmf = "TEST01", const char* user = "TESTER",
                               const char* password = "SECRET1", const char* access = "ACCESS") {
        const NexaShortString empty("");
        return NexaPreAuthenticate(NexaShortString(cmf), NexaShortString(user), NexaShortString(password),
                                   NexaShortString(access), empty, empty, empty, empty);
    }
    static unsigned char open(const char* user = "TESTER") {
        return NexaLumHostOpen(0, NexaShortString(user), NexaShortString("ACCESS"));
    }

    // One exchange through the library; the buffer keeps the answer.
    unsigned char send(const QByteArray& record, const char* cmf = "TEST01") {
        buffer.fill('\0');
        std::memcpy(buffer.data(), record.constData(), size_t(record.size()));
        length = static_cast<unsigned short>(record.size());
        return NexaLumHostSendRcv(buffer.data(), &length, NexaShortString(cmf), NexaShortString("T01 "));
    }
    QByteArray reply() const { return QByteArray(buffer.data(), length); }

    // Whether any file below the data root holds the bytes.
    bool anyFileHolds(const QByteArray& needle) const {
        QDirIterator it(m_root.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.fileName() == m_dataFile)
                continue; // the host's own data set
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle))
                return true;
        }
        return false;
    }

    // Acts on a modal dialog of that name once it is up.
    static void whenModal(const QString& name, std::function<void(QWidget*)> act) {
        auto* timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [timer, name, act] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w || w->objectName() != name)
                return;
            timer->stop();
            timer->deleteLater();
            act(w);
        });
        timer->start();
    }

    QTemporaryDir m_root;
    QString m_dataFile;
    std::unique_ptr<HostSimProcess> m_server;
    lum::ScriptedMessages messages;
    std::array<char, NEXA_BUFFER_SIZE> buffer{};
    unsigned short length = 0;
};
