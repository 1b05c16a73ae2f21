// Transmissions as a clerk sees them on a desktop: the first request of each
// session is held back at a relay between the workstation and the host
// while a picture of the whole screen is taken from outside the program
// (`import -window root`). The progress window must already be on the
// screen, painted with its texts, when that request leaves:
//   tnoxa-transmit-screens OUTPUT_FOLDER [TRANSMISSIONS]
// Run under Xvfb with a window manager. Prints one line per transmission and
// ends with status 0 only when every picture showed the painted window.
#include "CAppl.h"
#include "RERorMain.h"
#include "ScreenRun.h"
#include "TN_GLob.h"
#include "dmuLumMain.h"

#include <CommInfo.h>
#include <DemoDealer.h>
#include <HostSimProcess.h>
#include <InquiryPrinting.h>
#include <LumData.h>
#include <MessageBox.h>
#include <Nexa32.h>
#include <TNInquiryUnit.h>

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <future>
#include <thread>

namespace {

// A TCP relay on the loopback: every connection is passed on to the host;
// before the first bytes of a connection go on, firstRequest runs (on the
// relay's thread) and the bytes wait for it.
class Relay {
public:
    Relay(int hostPort, std::function<void()> firstRequest)
        : m_hostPort(hostPort), m_firstRequest(std::move(firstRequest)) {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
            ::listen(m_listen, 4) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("the relay could not listen");
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~Relay() {
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    int port() const { return m_port; }

private:
    void run() {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const int client = ::accept(m_listen, nullptr, nullptr);
            if (client < 0)
                continue;
            const int host = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(quint16(m_hostPort));
            if (host >= 0 && ::connect(host, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
                pass(client, host);
            ::close(host);
            ::close(client);
        }
    }
    // One connection at a time: the workstation holds one session.
    void pass(int client, int host) {
        bool first = true;
        char buf[65536];
        while (!m_stop) {
            pollfd p[2] = {{client, POLLIN, 0}, {host, POLLIN, 0}};
            if (::poll(p, 2, 100) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t n = ::read(p[i].fd, buf, sizeof buf);
                if (n <= 0)
                    return;
                if (i == 0 && first) {
                    first = false;
                    m_firstRequest();
                }
                if (::write(p[1 - i].fd, buf, size_t(n)) != n)
                    return;
            }
        }
    }

    int m_hostPort;
    std::function<void()> m_firstRequest;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// What the window thread knows of the progress window at one moment.
struct Shown {
    bool open = false;
    QRect area;   // its inside, in screen coordinates
    QImage image; // its inside as it paints itself
    QString transInfo;
};

Shown progressWindowNow() {
    Shown s;
    if (!frmCommInfo || !frmCommInfo->isVisible())
        return s;
    s.open = true;
    s.area = QRect(frmCommInfo->mapToGlobal(QPoint(0, 0)), frmCommInfo->size());
    s.image = frmCommInfo->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (auto* info = frmCommInfo->findChild<QLabel*>(QStringLiteral("lblTransInfo")))
        s.transInfo = info->text();
    return s;
}

// The share of the window's pixels that the screen shows as the window
// paints them (the clock may tick between the two pictures).
double shareShown(const QImage& screen, const Shown& w) {
    if (w.image.isNull() || !screen.rect().contains(w.area))
        return 0;
    const QImage part = screen.copy(w.area).convertToFormat(QImage::Format_RGB32);
    const QSize size = part.size().boundedTo(w.image.size());
    qint64 same = 0;
    for (int y = 0; y < size.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(part.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(w.image.constScanLine(y));
        for (int x = 0; x < size.width(); ++x)
            same += (a[x] & 0xffffff) == (b[x] & 0xffffff);
    }
    return double(same) / (double(w.area.width()) * w.area.height());
}

bool screenshot(const QString& file) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execlp("import", "import", "-window", "root", QFile::encodeName(file).constData(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char* argv[]) {
    return screens::run(
        argc, argv, "tnoxa-transmit-screens OUTPUT_FOLDER [TRANSMISSIONS]", [&](TApplication& app) {
            const int transmissions = argc > 2 ? std::atoi(argv[2]) : 20;
            const QString out = QString::fromLocal8Bit(argv[1]);

            lum::setMessageResponder([](const lum::MsgRequest& box) {
                std::printf("box: %s\n", qPrintable(box.text));
                return int(lum::mrOk);
            });
            SetInquiryReportPrinter([](bool, TdmTNLumData&, bool, QWidget*) { return true; });

            // The host, reached through the relay that takes the pictures.
            HostSimProcess host;
            std::atomic<int> taken{0};
            std::atomic<int> painted{0};
            std::atomic<bool> transmitting{false};
            Relay relay(host.port(), [&] {
                if (!transmitting)
                    return; // the logon's own conversation, if it has one
                const QString file = QDir(out).filePath(
                    QStringLiteral("transmit-%1.png").arg(int(++taken), 2, 10, QLatin1Char('0')));
                const bool ok = screenshot(file);
                // The window thread describes its progress window; it is free while
                // the request waits, so it answers at once.
                std::promise<Shown> answer;
                auto shown = answer.get_future();
                QMetaObject::invokeMethod(
                    qApp, [&answer] { answer.set_value(progressWindowNow()); }, Qt::QueuedConnection);
                if (shown.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
                    std::printf("%s: the window thread did not answer while the first request waited\n",
                                qPrintable(file));
                    shown.wait(); // the promise lives on this stack
                    return;
                }
                const Shown w = shown.get();
                const double share = ok ? shareShown(QImage(file), w) : 0;
                const bool good = ok && w.open && share >= 0.9;
                painted += good;
                std::printf("%s: %s (window %s, %.0f%% of it on the screen as painted, \"%s\")\n",
                            qPrintable(file), good ? "painted" : "NOT PAINTED", w.open ? "open" : "not open",
                            share * 100, qPrintable(w.transInfo));
            });

            TfrmRERorMain::SplashMilliseconds = 100;
            TdmLumMain dm(&app, QCoreApplication::applicationDirPath() + QStringLiteral("/tnoxa"));
            dm.CreateCompanyTable();
            StockDemoDealer(LumApp->DataDir, LumApp->TblsDir);
            {
                tabledb::Table inquiries(LumApp->DataDir, QStringLiteral("LumInquiry.DB"));
                inquiries.open();
                tabledb::Transaction tx(LumApp->DataDir, QStringLiteral("LumInquiry.DB"));
                for (int i = 0; i < transmissions; ++i)
                    AppendDemoInquiry(inquiries,
                                      i % 2 ? QStringLiteral("LIC:PKN9324")
                                            : QStringLiteral("VIN:1ZKA6U5WXBE929328"),
                                      QString::number(2001 + i), QStringLiteral("DEMO"), LumApp->MachineCode,
                                      QDate::currentDate());
                tx.commit();
            }
            {
                QDir().mkpath(LumApp->DataRoot + QStringLiteral("NEXA32"));
                QFile ini(LumApp->DataRoot + QStringLiteral("NEXA32/NEXA32.INI"));
                if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    return 1;
                ini.write(
                    QStringLiteral("[Host]\nMode=Server\nAddress=127.0.0.1\nPort=%1\nConnectTimeout=5000\n"
                                   "ReplyTimeout=10000\n")
                        .arg(relay.port())
                        .toLatin1());
            }
            NexaSetDirectory(NexaShortString((LumApp->DataRoot + QStringLiteral("NEXA32")).toStdString()));

            const std::unique_ptr<TfrmRERorMain> window = screens::logOnDemoClerk();
            if (!window)
                return 1;
            window->JvLookOutBtnInquiryClick();
            auto* list = qobject_cast<TfrmTNInquiry*>(frmTNInquiry.data());
            if (!list)
                return 1;
            QTest::qWait(500);

            for (int i = 0; i < transmissions; ++i) {
                list->SetCurrentRow(0);
                list->ToggleMark();
                const int before = taken;
                transmitting = true;
                list->sbTransmitClick();
                transmitting = false;
                if (taken == before)
                    std::printf("transmission %d: no request reached the host\n", i + 1);
                QTest::qWait(100);
            }
            window->close();
            std::printf("painted before the first request left: %d of %d transmissions\n", painted.load(),
                        transmissions);
            return painted.load() == transmissions ? 0 : 1;
        });
}
