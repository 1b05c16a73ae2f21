// Inquiries recorded and transmitted per second by 1, 2, 4 and 8 workstation
// programs on one data folder, and with the data tables on a private database
// server of this machine, against one real lum-hostsim, with the host
// answering at once and after 100 ms. Each run: every workstation records
// two rounds of five inquiries in each of two companies (automatic and typed
// control numbers), transmits them and prints every reply to a PDF file.
#include <PgCluster.h>
#include <WorkstationRun.h>

#include <BenchMain.h>
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

namespace {

constexpr int kRounds = 2;
constexpr int kPerRound = 5;

void BM_Workstations(benchmark::State& state) {
    const int workstations = int(state.range(0));
    const int delayMs = int(state.range(1));
    const bool server = state.range(2) != 0;
    double inquiries = 0;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        WorkstationRun::Server where;
        if (server) {
            lumtest::PgCluster& cluster = lumtest::PgCluster::shared();
            where = {cluster.connection(), cluster.newSchema(QStringLiteral("bench"))};
        }
        WorkstationRun world(workstations, kRounds, kPerRound, delayMs, where);
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        const std::vector<QStringList> lines = world.runAll();
        seconds += double(clock.elapsed()) / 1000.0;
        state.PauseTiming();
        for (const QStringList& l : lines)
            if (!l.contains(QStringLiteral("DONE")))
                state.SkipWithError("a workstation did not finish");
        inquiries += double(tabledb::execSql(world.dataDir(), QStringLiteral("SELECT COUNT(*) FROM \"LumInquiry.DB\" "
                                                                             "WHERE InqRecordPrinted = 'Yes'"))
                                .rows[0][0]
                                .toLongLong());
        state.ResumeTiming();
    }
    state.counters["inquiries"] = inquiries / double(state.iterations());
    state.counters["inquiries_per_s"] = seconds > 0 ? inquiries / seconds : 0;
}
BENCHMARK(BM_Workstations)
    ->ArgNames({"workstations", "delay_ms", "server"})
    ->ArgsProduct({{1, 2, 4, 8}, {0, 100}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    lumtest::PgCluster::keepServerDurability(); // every commit flushed, as on a dealer's server
    return runWidgetBenchmarks(argc, argv);
}
