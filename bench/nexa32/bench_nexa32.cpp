// Exchanges per second through the host library (loopback server and demo
// host) and the host server under many concurrent workstations.
#include "HostSimProcess.h"

#include "HostData.h"
#include "HostRecord.h"
#include "MessageBox.h"
#include "Nexa32.h"
#include "NexaClient.h"
#include "NexaTransport.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

namespace {

// Created in main before any benchmark runs and reset after they finish; useHost and
// BM_ServerConcurrentClients read its port, so every benchmark here depends on main having set it.
std::unique_ptr<HostSimProcess> g_server;

// The VIN appears twice in the request and the control value once; the default control is "CTL1".
// BM_ServerConcurrentClients passes a control of its own so it can match each reply to its
// request.
QByteArray vinRequest(const QString& vin, const QByteArray& control = "CTL1") {
    return "TN02$DEMO01$$$$TINQ$$$$V01$$TN000101^$$$$" + vin.toLatin1() + "^" + control + "$" +
           vin.toLatin1() + "%";
}

// The VINs of the built-in data set that answer with a plain reply (the
// named cases stage failures on some).
QStringList plainVins() {
    // The demo data set is generated again on each call. A vehicle is left out if a fault is keyed
    // by either its VIN or its plate.
    const hostsim::HostData demo = hostsim::generateDemoData();
    QStringList vins;
    for (const hostsim::HostVehicle& v : demo.vehicles)
        if (!demo.faults.contains(v.vin) && !demo.faults.contains(v.plate))
            vins.append(v.vin);
    return vins;
}

// Saves the chosen host (the simulated server on its port, or the demo host on 7400) and then
// resets the client singleton. It then pre-authenticates and opens a session, in that order.
// exchanges() closes that session itself with NexaLumHostClose.
void useHost(bool server) {
    nexa::Settings s;
    s.host = server ? nexa::Settings::Host::Server : nexa::Settings::Host::Demo;
    s.port = server ? g_server->port() : 7400;
    s.save();
    nexa::Client::instance().reset();
    const NexaShortString e("");
    NexaPreAuthenticate(NexaShortString("DEMO01"), NexaShortString("DEMO"), NexaShortString("DEMO1"),
                        NexaShortString("BENCH"), e, e, e, e);
    NexaLumHostOpen(0, NexaShortString("DEMO"), NexaShortString("BENCH"));
}

// Each iteration sends one request, cycling through the plain VINs by i modulo their count; with
// 40 VINs, call 41 reuses the first. The first result other than NEXA_RC_REPLY stops the loop.
void exchanges(benchmark::State& state, bool server) {
    useHost(server);
    const QStringList vins = plainVins();
    const NexaShortString cmf("DEMO01"), tran("T01 ");
    char buffer[NEXA_BUFFER_SIZE];
    std::size_t i = 0;
    std::int64_t replyBytes = 0;
    for (auto _ : state) {
        const QByteArray req = vinRequest(vins.at(int(i++ % vins.size())));
        // Zeroing clears whatever a longer earlier reply left in the buffer. len carries the
        // request length in and the reply length out, and the reply length is what replyBytes
        // sums.
        std::memset(buffer, 0, sizeof buffer);
        std::memcpy(buffer, req.constData(), size_t(req.size()));
        unsigned short len = static_cast<unsigned short>(req.size());
        if (NexaLumHostSendRcv(buffer, &len, cmf, tran) != NEXA_RC_REPLY) {
            state.SkipWithError("exchange failed");
            break;
        }
        replyBytes += len;
    }
    NexaLumHostClose();
    // reply_bytes is the mean reply length per iteration; the max with 1 keeps the division
    // defined when no iteration ran.
    state.SetItemsProcessed(state.iterations());
    state.counters["reply_bytes"] =
        benchmark::Counter(double(replyBytes) / double(std::max<int64_t>(1, state.iterations())));
}

void BM_SendRcvLoopbackServer(benchmark::State& state) {
    exchanges(state, true);
}
void BM_SendRcvDemoHost(benchmark::State& state) {
    exchanges(state, false);
}

// 20 workstations, each with its own connection, 1,000 exchanges each.
void BM_ServerConcurrentClients(benchmark::State& state) {
    // range(0) is the number of client threads and range(1) the exchanges each makes, {20, 1000}
    // as registered.
    const int clients = int(state.range(0));
    const int perClient = int(state.range(1));
    const QStringList vins = plainVins();
    std::int64_t total = 0;
    std::atomic<int> errors{0};
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c) {
            // Each thread opens its own transport to the server on the loopback address, logs on,
            // and opens with the first field of the logon answer. If any step fails, all perClient
            // exchanges of that thread count as errors. errors is atomic because every thread adds
            // to it.
            threads.emplace_back([&, c] {
                nexa::TcpTransport t(QStringLiteral("127.0.0.1"), g_server->port(), 5000, 10000);
                QString why;
                using hostsim::wire::Frame;
                using hostsim::wire::MsgType;
                Frame ans;
                if (t.connect(&why) != nexa::TxResult::Ok ||
                    t.exchange(Frame{MsgType::Logon, {"DEMO01", "DEMO", "DEMO1", "BENCH"}}, ans, &why) !=
                        nexa::TxResult::Ok ||
                    t.exchange(Frame{MsgType::Open, {ans.field(0), "DEMO", "BENCH"}}, ans, &why) !=
                        nexa::TxResult::Ok ||
                    ans.type != MsgType::Ok) {
                    errors += perClient;
                    return;
                }
                // Client 7 gets "C7", so each client's control differs. A reply is accepted only
                // when item (3,1) of its parsed record equals it.
                const QByteArray control = "C" + QByteArray::number(c);
                for (int i = 0; i < perClient; ++i) {
                    // The index (c*31+i) modulo the VIN count starts each client at a different
                    // VIN; client 2 starts at 62 mod count.
                    const QByteArray req =
                        vinRequest(vins.at((c * 31 + i) % vins.size()), control);
                    // A reply counts only when it is the reply to this client's request.
                    if (t.exchange(Frame{MsgType::SendRcv, {"DEMO01", "T01 ", req}}, ans, &why) !=
                            nexa::TxResult::Ok ||
                        ans.type != MsgType::Record ||
                        hostsim::RecordText::parse(ans.field(0)).item(3, 1) != control)
                        ++errors;
                }
            });
        }
        for (auto& th : threads)
            th.join();
        // total counts attempted exchanges, failed ones included; failures are reported through
        // the errors counter and the skip.
        total += std::int64_t(clients) * perClient;
    }
    if (errors.load() != 0)
        state.SkipWithError("lost or failed exchanges");
    state.SetItemsProcessed(total);
    state.counters["errors"] = errors.load();
}

BENCHMARK(BM_SendRcvLoopbackServer)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SendRcvDemoHost)->UseRealTime()->Unit(benchmark::kMicrosecond);
// Runs once only. Real time is used because the work happens in other threads and in the server.
BENCHMARK(BM_ServerConcurrentClients)
    ->Args({20, 1000})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The platform must be set before QApplication is built. LUM_COMMON_APPDATA points at a
    // temporary directory that lives until main returns.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir root;
    qputenv("LUM_COMMON_APPDATA", root.path().toLocal8Bit());
    QApplication app(argc, argv);
    lum::ScriptedMessages quiet;
    g_server = std::make_unique<HostSimProcess>();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The server is destroyed here, while the application and the temporary directory still exist.
    g_server.reset();
    return 0;
}
