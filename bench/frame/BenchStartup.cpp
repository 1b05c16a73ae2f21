// Start-up cost of TNOXA beside the 2500 ms splash wait: each iteration
// starts a new process that does what the program does at start (data
// module, main window with splash, company table, settings) and times from
// the process start until the logon dialog is on screen. The splash wait is
// set to 0, so the figure is the start-up cost alone.
//
//   bench_startup                 the benchmark
//   bench_startup --child         one start (used by the benchmark)
#include "Application.h"
#include "Logon.h"
#include "RERorMain.h"
#include "dmuLumMain.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// Ends the process as soon as the logon dialog is shown.
class LogonProbe : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<TLoginForm*>(watched)) {
            std::fputs("logon\n", stdout);
            std::fflush(stdout);
            _exit(0);
        }
        return false;
    }
};

int runChild(int argc, char** argv)
{
    TApplication app(argc, argv);
    LogonProbe probe;
    app.installEventFilter(&probe);
    TfrmRERorMain::SplashMilliseconds = 0;
    TdmLumMain dm(&app);
    TfrmRERorMain window;
    return 1; // the logon dialog never came
}

QString g_self;
QTemporaryDir* g_root = nullptr;

// One start, timed from the process start until the dialog is shown.
double startOnce()
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LUM_COMMON_APPDATA"), g_root->path());
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM"))) env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    child.start(g_self, {QStringLiteral("--child")});
    while (child.state() != QProcess::NotRunning || child.bytesAvailable() > 0) {
        if (child.canReadLine() && child.readLine().startsWith("logon")) {
            const double seconds = t.nsecsElapsed() / 1e9;
            child.waitForFinished(5000);
            return seconds;
        }
        child.waitForReadyRead(20);
    }
    return -1;
}

void BM_StartToLogonDialog(benchmark::State& state)
{
    // The first start lays out the data folder and installs the reference
    // tables; the measured starts are the everyday ones after it.
    if (startOnce() < 0) {
        state.SkipWithError("the program did not reach the logon dialog");
        return;
    }
    for (auto _ : state) {
        const double s = startOnce();
        if (s < 0) {
            state.SkipWithError("the program did not reach the logon dialog");
            return;
        }
        state.SetIterationTime(s);
    }
    state.counters["splash_ms"] = 2500;
}
BENCHMARK(BM_StartToLogonDialog)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0) return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    g_self = QCoreApplication::applicationFilePath();
    QTemporaryDir root;
    g_root = &root;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
