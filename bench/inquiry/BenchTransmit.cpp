// A transmission of 200 marked inquiries by the transmission module (no
// window) to a real lum-hostsim on the loopback interface, every reply report written to
// a PDF file. Reported per inquiry: the whole run, the host's share (the time
// spent inside the host library's calls: open, each send and receive, close)
// and what is left, the program's own cost (tables, parsing, reports). Printing alone is reported too.
#include <DemoDealer.h>

#include <HostSimProcess.h>

#include <HostData.h>

#include <CAppl.h>
#include <CStrres.h>
#include <HostCalls.h>
#include <InquiryPrinting.h>
#include <InquiryTransmission.h>
#include <LumData.h>
#include <LumTbls.h>
#include <Lum_Print.h>
#include <MessageBox.h>
#include <Nexa32.h>
#include <TN_GLob.h>
#include <dmuLumMain.h>
#include <PgCluster.h>

#include <BenchMain.h>
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <dlfcn.h>

#include <atomic>
#include <ctime>
#include <memory>

namespace {

constexpr int kInquiries = 200;
constexpr int kOtherRows = 20000; // other clerks' and workstations' inquiries

// Time spent inside the host library, in nanoseconds (its calls run on a
// thread of their own).
std::atomic<qint64> g_hostNanos = 0;

template <typename Fn>
Fn realEntry(const char* name) {
    void* entry = dlsym(RTLD_NEXT, name);
    if (!entry)
        qFatal("host library entry %s not found", name);
    return reinterpret_cast<Fn>(entry);
}

// CPU time of a clock (the process's or the calling thread's), in
// nanoseconds: on a loaded machine it tells what the program itself costs.
qint64 cpuNanos(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct HostTimer {
    QElapsedTimer clock;
    HostTimer() { clock.start(); }
    ~HostTimer() { g_hostNanos += clock.nsecsElapsed(); }
};

} // namespace

// The program's calls of the host library come here first (this program's
// definitions come before the library's) and go on to the library.
extern "C" unsigned char NexaLumHostOpen(int mode, const unsigned char* userId, const unsigned char* accessString) {
    static const auto real = realEntry<unsigned char (*)(int, const unsigned char*, const unsigned char*)>(
        "NexaLumHostOpen");
    HostTimer t;
    return real(mode, userId, accessString);
}

extern "C" unsigned char NexaLumHostSendRcv(char* buffer, unsigned short* length, const unsigned char* cmf,
                                           const unsigned char* tranCode) {
    static const auto real =
        realEntry<unsigned char (*)(char*, unsigned short*, const unsigned char*, const unsigned char*)>(
            "NexaLumHostSendRcv");
    HostTimer t;
    return real(buffer, length, cmf, tranCode);
}

extern "C" unsigned char NexaLumHostClose(void) {
    static const auto real = realEntry<unsigned char (*)()>("NexaLumHostClose");
    HostTimer t;
    return real();
}

namespace {

// A data root with one dealer, its codes, 200 inquiries of this clerk on
// this workstation for vehicles and licences the host knows, and the
// inquiries of other clerks; the host library logged on to the server.
struct World {
    QTemporaryDir root;
    QTemporaryDir pdfs;
    std::unique_ptr<HostSimProcess> host;
    std::unique_ptr<TdmLumMain> main;

    World() {
        qputenv("LUM_COMMON_APPDATA", root.path().toLocal8Bit());
        // The reports find their notice in the working folder, which for the
        // installed program is its own folder.
        QDir::setCurrent(QCoreApplication::applicationDirPath());
        host = std::make_unique<HostSimProcess>();
        main = std::make_unique<TdmLumMain>();
        main->tmLumMain.stop();
        // LUM_TEST_STORE=server: the data tables on a private database server.
        lumtest::useServerStoreIfWanted(LumApp->DataDir);
        main->CreateCompanyTable();
        const QString data = LumApp->DataDir;
        StockDemoDealer(data, LumApp->TblsDir);
        addInquiries(data);
        CurrentCompanyId = 1;
        CurrentUserId = QStringLiteral("CLERK");

        ResLib = LoadResourceLibrary(LumApp->ExeDir, QString::fromLatin1(kResLibFileName));
        const QString nexaDir = LumApp->DataRoot + QStringLiteral("NEXA32");
        QDir().mkpath(nexaDir);
        NexaSetDirectory(NexaShortString(nexaDir.toStdString()));
        QFile ini(nexaDir + QStringLiteral("/NEXA32.INI"));
        if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write the host library's settings");
        ini.write(QStringLiteral("[Host]\nMode=Server\nAddress=127.0.0.1\nPort=%1\nConnectTimeout=5000\n"
                                 "ReplyTimeout=5000\n")
                      .arg(host->port())
                      .toLatin1());
        ini.close();
        const NexaShortString empty("");
        if (!NexaPreAuthenticate(NexaShortString("DEMO01"), NexaShortString("CLERK"), NexaShortString("CLERK1"),
                                 NexaShortString(TGlobal().AccessString().toStdString()), empty, empty, empty,
                                 empty))
            qFatal("the host refused the logon");
    }

    // Mostly VINs, some tags and licences, as a dealer's day has them; the
    // built-in data set of the host (seed 1) knows every one of them.
    void addInquiries(const QString& data) {
        const hostsim::HostData known = hostsim::generateDemoData(1);
        QStringList values;
        for (const hostsim::HostVehicle& v : known.vehicles) {
            if (values.size() >= 140)
                break;
            if (!known.faults.contains(v.vin) && !known.faults.contains(v.plate))
                values << QStringLiteral("VIN:") + v.vin;
        }
        for (const hostsim::HostVehicle& v : known.vehicles.mid(200)) {
            if (values.size() >= 180)
                break;
            if (!v.plate.isEmpty() && !known.faults.contains(v.plate) && !known.faults.contains(v.vin))
                values << QStringLiteral("LIC:") + v.plate;
        }
        for (const hostsim::HostLicence& l : known.licences) {
            if (values.size() >= kInquiries)
                break;
            if (!known.faults.contains(l.number))
                values << QStringLiteral("DLN:") + l.number;
        }
        if (values.size() != kInquiries)
            qFatal("the host's data set has too few inquiries");

        const QString table = QString::fromLatin1(kInquiryTable);
        tabledb::Table t(data, table);
        t.open();
        tabledb::Transaction tx(data, table);
        const QDate today = QDate::currentDate();
        for (int n = 0; n < kInquiries + kOtherRows; ++n) {
            const bool own = n < kInquiries;
            AppendDemoInquiry(t, own ? values.at(n) : QStringLiteral("VIN:1HGCM82633A%1").arg(n, 6, 10, QLatin1Char('0')),
                               QString::number(1000 + n),
                               own ? QStringLiteral("CLERK") : QStringLiteral("USER%1").arg(n % 40),
                               own ? LumApp->MachineCode
                                   : QStringLiteral("%1").arg(0x10000000 + n % 25, 8, 16).toUpper(),
                               today);
        }
        tx.commit();
    }

    // Every one of the clerk's inquiries marked again and waiting for its reply.
    void markAll() {
        tabledb::execSql(LumApp->DataDir,
                         QStringLiteral("UPDATE \"LumInquiry.DB\" SET InqRecordSelected = 1, InqRecordTransmitOK = 0, "
                                        "InqRecordPrinted = 'No', InqRecordPrintedDate = NULL WHERE UserID = 'CLERK'"));
        for (const QString& f : QDir(pdfs.path()).entryList(QDir::Files))
            QFile::remove(pdfs.filePath(f));
    }
};

bool isReport(const QString& path) {
    QFile pdf(path);
    return pdf.open(QIODevice::ReadOnly) && pdf.read(4) == "%PDF" && pdf.size() > 1000;
}

// The clerk's inquiries that hold a reply and are printed.
qint64 replied() {
    return tabledb::execSql(LumApp->DataDir,
                            QStringLiteral("SELECT COUNT(*) FROM \"LumInquiry.DB\" WHERE UserID = 'CLERK' AND "
                                           "InqRecordTransmitOK = 1 AND InqRecordPrinted = 'Yes' AND "
                                           "InqRecordSelected = 0 AND S3ReportTitle <> ''"))
        .rows[0][0]
        .toLongLong();
}

// Made by the first run, ended before the application (the host server
// process goes with it).
std::unique_ptr<World> g_world;

void BM_Transmit200WithPdfReports(benchmark::State& state) {
    if (!g_world)
        g_world = std::make_unique<World>();
    World& world = *g_world;
    int boxes = 0;
    const lum::MsgResponder previousResponder = lum::setMessageResponder([&boxes](const lum::MsgRequest&) {
        ++boxes;
        return int(lum::mrOk);
    });
    int printed = 0;
    qint64 printNanos = 0;
    qint64 printCpuNanos = 0;
    const TInquiryReportPrinter previousPrinter = SetInquiryReportPrinter([&](bool dln, TdmTNLumData& data, bool, QWidget*) {
        QElapsedTimer clock;
        clock.start();
        const qint64 cpu = cpuNanos(CLOCK_THREAD_CPUTIME_ID);
        const bool ok = SaveInquiryReportPdf(dln ? TReportKind::DriverLicence : TReportKind::Vehicle, data,
                                             world.pdfs.filePath(QStringLiteral("reply%1.pdf").arg(++printed)));
        printNanos += clock.nsecsElapsed();
        printCpuNanos += cpuNanos(CLOCK_THREAD_CPUTIME_ID) - cpu;
        return ok;
    });

    qint64 totalNanos = 0;
    qint64 hostNanos = 0;
    qint64 allPrintNanos = 0;
    qint64 cpuTotalNanos = 0;
    for (auto _ : state) {
        state.PauseTiming();
        world.markAll();
        const TInquiryContext context = TInquiryContext::Current();
        auto data = std::make_unique<TdmTNLumData>();
        auto staging = std::make_unique<TdmLumTbls>();
        OpenInquiryViews(*data, context);
        auto transmission = std::make_unique<TInquiryTransmission>(*data, *staging, context);
        printed = 0;
        printNanos = 0;
        g_hostNanos = 0;
        state.ResumeTiming();

        QElapsedTimer clock;
        clock.start();
        const qint64 cpu = cpuNanos(CLOCK_PROCESS_CPUTIME_ID);
        transmission->Transmit();
        totalNanos += clock.nsecsElapsed();
        cpuTotalNanos += cpuNanos(CLOCK_PROCESS_CPUTIME_ID) - cpu;

        state.PauseTiming();
        const qint64 hostThisRun = g_hostNanos;
        hostNanos += g_hostNanos;
        allPrintNanos += printNanos;
        transmission.reset();
        staging.reset();
        data.reset();
        WaitForHostCalls();
        const char* error = printed != kInquiries ? "not every inquiry was printed"
                            : boxes != 0          ? "a message box was shown"
                            : !isReport(world.pdfs.filePath(QStringLiteral("reply%1.pdf").arg(kInquiries)))
                                ? "the last report is not a PDF file"
                            : replied() != kInquiries ? "not every inquiry holds its reply"
                            : hostThisRun == 0        ? "the host library's calls were not timed"
                                                      : nullptr;
        if (error) {
            state.SkipWithError(error);
            break;
        }
        state.ResumeTiming();
    }
    const double runs = double(state.iterations()) * kInquiries * 1e6;
    state.counters["total_ms_per_inquiry"] = double(totalNanos) / runs;
    state.counters["host_ms_per_inquiry"] = double(hostNanos) / runs;
    state.counters["own_ms_per_inquiry"] = double(totalNanos - hostNanos) / runs;
    state.counters["of_which_pdf_ms_per_inquiry"] = double(allPrintNanos) / runs;
    // The same in CPU time of this program (all its threads; the host
    // server is a process of its own), steady whatever else the machine runs.
    state.counters["own_cpu_ms_per_inquiry"] = double(cpuTotalNanos) / runs;
    state.counters["pdf_cpu_ms_per_inquiry"] = double(printCpuNanos) / runs;
    SetInquiryReportPrinter(previousPrinter);
    lum::setMessageResponder(previousResponder);
}
BENCHMARK(BM_Transmit200WithPdfReports)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    lumtest::PgCluster::keepServerDurability(); // every commit flushed, as on a dealer's server
    return runWidgetBenchmarks(argc, argv, [] { g_world.reset(); });
}
