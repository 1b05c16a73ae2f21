// lum-hostsim: the simulated state host as a server program.
#include "HostCases.h"
#include "HostServer.h"

#include <SuitePaths.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {
// A signal only writes a byte into a pipe; the event loop reads it and ends.
int g_signalPipe[2] = {-1, -1};
// The handler only writes one byte. The notifier on the pipe's read end turns that byte into a
// quit on the event loop.
void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &c, 1);
}
} // namespace

// Options are read first, then the data set comes from a file or a seed. --dump-data exits at that
// point. Otherwise the fault, limits, address and port are applied, the server listens, the
// LISTENING line is printed, and the event loop runs until a signal arrives.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lum-hostsim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LUM_VERSION));
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Simulated state host for the dealer workstation suite."));
    p.addHelpOption();
    p.addVersionOption();
    p.addOption({QStringLiteral("address"), QStringLiteral("Address to listen on (default 127.0.0.1)."),
                 QStringLiteral("address"), QStringLiteral("127.0.0.1")});
    p.addOption({QStringLiteral("port"),
                 QStringLiteral("Port to listen on; 0 picks a free one (default 7400)."),
                 QStringLiteral("port"), QStringLiteral("7400")});
    p.addOption({QStringLiteral("data"),
                 QStringLiteral("Data set (JSON) to serve instead of the built-in one."),
                 QStringLiteral("file")});
    p.addOption({QStringLiteral("seed"), QStringLiteral("Seed of the built-in data set (default 1)."),
                 QStringLiteral("n"), QStringLiteral("1")});
    p.addOption({QStringLiteral("fault"),
                 QStringLiteral("Fault staged for every inquiry: status=X, message=TEXT, "
                                "delay=MS, drop, garbage, oversize or result=N."),
                 QStringLiteral("fault")});
    p.addOption({QStringLiteral("idle-timeout"),
                 QStringLiteral("Seconds after which an idle connection is closed."), QStringLiteral("s"),
                 QStringLiteral("300")});
    p.addOption({QStringLiteral("dump-data"),
                 QStringLiteral("Write the data set as JSON to the file and exit."), QStringLiteral("file")});
    p.addOption({QStringLiteral("list-cases"),
                 QStringLiteral("Print the table of the built-in data set's named cases and exit.")});
    p.process(app);
    // This option exits before any data set is loaded, so --data and --seed make no difference to
    // it.
    if (p.isSet(QStringLiteral("list-cases"))) {
        std::fputs(hostsim::namedCasesTable().toUtf8().constData(), stdout);
        return 0;
    }

    // Every startup error prints the program name and the reason to standard error and exits with
    // status 2.
    auto fail = [](const QString& why) {
        std::fprintf(stderr, "lum-hostsim: %s\n", qPrintable(why));
        return 2;
    };

    hostsim::HostData data;
    if (p.isSet(QStringLiteral("data"))) {
        QString error;
        if (!hostsim::loadHostData(p.value(QStringLiteral("data")), data, &error))
            return fail(error);
    } else {
        bool ok = false;
        // toUInt fails on text such as "-1" or "abc", which gives "bad seed".
        const uint seed = p.value(QStringLiteral("seed")).toUInt(&ok);
        if (!ok)
            return fail(QStringLiteral("bad seed"));
        data = hostsim::generateDemoData(seed);
    }
    // The dump holds whichever data set was chosen, from the file or from the seed, and the
    // program then exits without listening.
    if (p.isSet(QStringLiteral("dump-data"))) {
        QFile out(p.value(QStringLiteral("dump-data")));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            out.write(hostsim::hostDataToJson(data)) < 0)
            return fail(QStringLiteral("cannot write %1").arg(out.fileName()));
        return 0;
    }

    hostsim::HostEngine engine(std::move(data));
    if (p.isSet(QStringLiteral("fault"))) {
        const auto f = hostsim::HostFault::parse(p.value(QStringLiteral("fault")));
        if (!f)
            return fail(QStringLiteral("bad fault: %1").arg(p.value(QStringLiteral("fault"))));
        engine.setGlobalFault(*f);
    }
    hostsim::ServerLimits limits;
    bool ok = false;
    // The time-out is a whole number of seconds; 0, negative or non-numeric text is refused.
    const int idle = p.value(QStringLiteral("idle-timeout")).toInt(&ok);
    if (!ok || idle <= 0)
        return fail(QStringLiteral("bad idle time-out"));
    limits.idleTimeoutMs = idle * 1000;
    // The partial-frame limit never exceeds the idle limit: with --idle-timeout 10, it becomes
    // 10000 ms instead of 30000.
    limits.partialFrameTimeoutMs = qMin(limits.partialFrameTimeoutMs, limits.idleTimeoutMs);

    const QHostAddress address(p.value(QStringLiteral("address")));
    if (address.isNull())
        return fail(QStringLiteral("bad address %1").arg(p.value(QStringLiteral("address"))));
    // Port 0 passes this check and lets the system choose; server.port() then reports the port
    // actually bound.
    const uint port = p.value(QStringLiteral("port")).toUInt(&ok);
    if (!ok || port > 65535)
        return fail(QStringLiteral("bad port"));

    hostsim::HostServer server(engine, limits);
    QString error;
    if (!server.listen(address, quint16(port), &error))
        return fail(error);
    // The first line on standard output names the address and port, so that
    // whoever started the server can find it.
    std::printf("LISTENING %s %u\n", qPrintable(address.toString()), unsigned(server.port()));
    // Flushed at once, because standard output to a pipe is buffered and the reader would
    // otherwise wait for the line.
    std::fflush(stdout);

    // If pipe() fails, no handlers are installed and SIGTERM and SIGINT keep their default action.
    if (::pipe(g_signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        std::signal(SIGTERM, onSignal);
        std::signal(SIGINT, onSignal);
    }
    return app.exec();
}
