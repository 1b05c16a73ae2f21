#pragma once
// Starts the real lum-hostsim program (from the test's own folder) on a free
// loopback port and stops it when it goes out of scope.
#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <stdexcept>

class HostSimProcess {
public:
    explicit HostSimProcess(const QStringList& args = {}) {
        m_proc.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/lum-hostsim"));
        m_proc.setArguments(QStringList{QStringLiteral("--address"), QStringLiteral("127.0.0.1"),
                                        QStringLiteral("--port"), QStringLiteral("0")} +
                            args);
        m_proc.setProcessChannelMode(QProcess::SeparateChannels);
        m_proc.start();
        if (!m_proc.waitForStarted(10000))
            throw std::runtime_error("lum-hostsim did not start");
        while (!m_proc.canReadLine()) {
            if (!m_proc.waitForReadyRead(10000)) {
                throw std::runtime_error("lum-hostsim did not report its port: " +
                                         m_proc.readAllStandardError().toStdString());
            }
        }
        const QList<QByteArray> words = m_proc.readLine().trimmed().split(' ');
        if (words.size() != 3 || words.at(0) != "LISTENING")
            throw std::runtime_error("unexpected first line");
        m_port = words.at(2).toInt();
    }
    ~HostSimProcess() { stop(); }
    HostSimProcess(const HostSimProcess&) = delete;
    HostSimProcess& operator=(const HostSimProcess&) = delete;

    int port() const { return m_port; }
    bool running() const { return m_proc.state() == QProcess::Running; }
    // How the server ended: true for a clean exit with status 0.
    bool endedCleanly() const {
        return m_proc.state() == QProcess::NotRunning && m_proc.exitStatus() == QProcess::NormalExit &&
               m_proc.exitCode() == 0;
    }
    void stop() {
        if (m_proc.state() == QProcess::NotRunning)
            return;
        m_proc.terminate(); // an orderly end, connections and all
        if (!m_proc.waitForFinished(5000)) {
            m_proc.kill();
            m_proc.waitForFinished(5000);
        }
    }

private:
    QProcess m_proc;
    int m_port = 0;
};
