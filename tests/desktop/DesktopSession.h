#pragma once
// A real desktop for a test: an X server (Xvfb) with a window manager
// (openbox), a program started on it, keys typed with xdotool (which the X
// server hands to the window that has the focus, as it does a keyboard's)
// and pictures of the screen with ImageMagick's import.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>

#include <memory>

class DesktopSession {
public:
    // The tools a session needs that are not installed, joined; empty when
    // all are there.
    static QString MissingTools()
    {
        QStringList missing;
        for (const char* tool : {"Xvfb", "openbox", "xdotool", "import", "xprop"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) missing << QString::fromLatin1(tool);
        return missing.join(QStringLiteral(", "));
    }

    DesktopSession()
    {
        // Two servers starting at the same moment may both reach for one
        // display number, and the loser ends at once: a session that did
        // not come up is started again, on a number of its own.
        for (int attempt = 0; attempt < 3 && !m_ready; ++attempt) {
            if (attempt) {
                stopProcess(m_wm);
                stopProcess(m_server);
                QThread::msleep(500 * attempt);
            }
            start();
        }
    }

    ~DesktopSession()
    {
        stopProcess(m_program);
        stopProcess(m_wm);
        stopProcess(m_server);
    }

    bool ready() const { return m_ready; }
    QString display() const { return m_display; }
    // The environment of programs on this desktop.
    QProcessEnvironment environment() const { return m_env; }

    // Starts the program under test with extra environment, in a folder.
    bool start(const QString& program, const QProcessEnvironment& extra, const QString& folder)
    {
        QProcessEnvironment env = m_env;
        for (const QString& k : extra.keys()) env.insert(k, extra.value(k));
        m_program.setProcessEnvironment(env);
        m_program.setWorkingDirectory(folder);
        m_program.setProcessChannelMode(QProcess::ForwardedChannels);
        m_program.start(program, {});
        return m_program.waitForStarted(10000);
    }
    QProcess& program() { return m_program; }
    // Waits for the program to end; true when it ended by itself with 0.
    bool programEnded(int ms = 15000)
    {
        if (!m_program.waitForFinished(ms)) return false;
        return m_program.exitStatus() == QProcess::NormalExit && m_program.exitCode() == 0;
    }

    // The title of the window that has the focus.
    QString activeTitle() const
    {
        return output({QStringLiteral("xdotool"), QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")})
            .trimmed();
    }
    // Waits until the focused window's title matches; true when it did.
    bool waitForActive(const QString& pattern, int ms = 20000) const
    {
        const QRegularExpression re(pattern);
        return waitFor([&] { return re.match(activeTitle()).hasMatch(); }, ms);
    }

    // Keys as xdotool names them ("Tab", "alt+f", "Return"), one after the
    // other, to whatever window has the focus.
    void keys(const QStringList& names) const
    {
        QStringList args{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("120")};
        output(QStringList{QStringLiteral("xdotool")} + args + names);
        settle();
    }
    // Typed text, to the focused window.
    void type(const QString& text) const
    {
        output({QStringLiteral("xdotool"), QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("80"),
                text});
        settle();
    }
    // A picture of the whole screen.
    bool shoot(const QString& file) const
    {
        QDir().mkpath(QFileInfo(file).absolutePath());
        output({QStringLiteral("import"), QStringLiteral("-window"), QStringLiteral("root"), file});
        return QFile::exists(file);
    }

    // Runs a command on this desktop and returns what it printed.
    QString output(const QStringList& command) const
    {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.start(command.first(), command.mid(1));
        if (!p.waitForFinished(20000)) {
            p.kill();
            p.waitForFinished();
        }
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    }

    template <class Condition>
    static bool waitFor(Condition done, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (done()) return true;
            QThread::msleep(100);
        }
        return done();
    }

private:
    void start()
    {
        // The server picks a display number nobody uses and writes it out
        // once it takes connections.
        m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                                QStringLiteral("-screen"), QStringLiteral("0"),
                                                QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                                                QStringLiteral("tcp")});
        QByteArray number;
        if (m_server.waitForStarted(10000))
            while (!number.contains('\n') && m_server.state() == QProcess::Running && m_server.waitForReadyRead(30000))
                number += m_server.readAllStandardOutput();
        bool ok = false;
        const int n = number.trimmed().toInt(&ok);
        m_ready = ok && m_server.state() == QProcess::Running;
        if (!m_ready) {
            stopProcess(m_server);
            return;
        }
        m_display = QStringLiteral(":%1").arg(n);
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("DISPLAY"), m_display);
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_wm.setProcessEnvironment(m_env);
        m_wm.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        // The window manager announces itself on the root window.
        m_ready = m_wm.waitForStarted(5000) &&
                  waitFor([&] { return output({QStringLiteral("xprop"), QStringLiteral("-root"),
                                               QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                                    .contains(QStringLiteral("window id")); },
                          30000);
    }

    // Lets the program handle what it was sent and paint.
    static void settle() { QThread::msleep(400); }

    static void stopProcess(QProcess& p)
    {
        if (p.state() == QProcess::NotRunning) return;
        p.terminate();
        if (!p.waitForFinished(5000)) {
            p.kill();
            p.waitForFinished(5000);
        }
    }

    QProcess m_server;
    QProcess m_wm;
    QProcess m_program;
    QProcessEnvironment m_env;
    QString m_display;
    bool m_ready = false;
};
