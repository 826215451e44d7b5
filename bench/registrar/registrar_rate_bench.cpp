// Digest REGISTER transactions per second with no failure. sipp runs the
// shared scenario tests/interop/sipp/register_auth.xml (REGISTER, 401,
// REGISTER with the digest, 200) at rising rates, To users u1 to u10000,
// against the engine's registrar in this process (one site, 10,001 users
// challenged with 401) and, in the same run, against kamailio with
// bench/registrar/kamailio-registrar.cfg (4 children, locations in memory).
// Each rate runs for three seconds of calls (at most the 10,000 users); the
// figures are the highest rate at which sipp reports no failed call, the
// most registrations per second sipp achieved (its own cumulative call
// rate) in those runs, for each registrar, and the ratios.
//
// `make bench` runs it in full. With a minimum time below 0.1 s (the smoke
// run of `make test`) it tries one low rate against each, so it stays
// compiled and working.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "sip/CQZSIPProxySite.h"
#include "sip/CQZSIPServer.h"
#include "bench/peer_bench.h"
#include "support/free_ports.h"
#include "support/peer_process.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"
#include "support/sip_engine.h"
#include "support/udp_probe.h"

namespace {

using namespace qztest;

bool g_brief = false;
qzbench::RateFigures g_ours; // of the engine, for the ratios

const std::string kScenario =
    std::string(QZ_SOURCE_DIR) + "/tests/interop/sipp/register_auth.xml";
const std::string kKamailioConfig =
    std::string(QZ_SOURCE_DIR) + "/bench/registrar/kamailio-registrar.cfg";
constexpr int kUsers = 10000;
constexpr int kSecondsPerRate = 3;

std::vector<int> Rates() {
    return g_brief ? std::vector<int>{50}
                   : std::vector<int>{1000, 2000, 4000, 6000, 8000, 10000, 12000, 14000, 16000,
                                      18000, 20000, 24000, 28000, 32000};
}

// One sipp run at the rate: the registrations per second sipp achieved
// (its own cumulative call rate), 0 when a call failed. Each registration
// is two REGISTER transactions: the challenged one and the answered one.
double SippRun(uint16_t port, int rate, const ScratchDir& dir) {
    const int calls = g_brief ? 20 : std::min(rate * kSecondsPerRate, kUsers);
    PeerProcess sipp({"sipp", "127.0.0.1:" + std::to_string(port), "-sf", kScenario, "-i",
                      "127.0.0.1", "-p", std::to_string(FreeUdpPort()), "-m",
                      std::to_string(calls), "-r", std::to_string(rate), "-au", "u1", "-ap",
                      "secret", "-aa", "-timeout", "60", "-timeout_error", "-nostdin"},
                     dir.File("sipp.log"));
    const int exit = sipp.Wait(120000);
    const std::string log = ReadFileBytes(dir.File("sipp.log"));
    if (exit != 0) {
        std::printf("%d REGISTER/s: sipp failed; its last lines:\n%s\n", rate,
                    log.substr(log.size() > 1500 ? log.size() - 1500 : 0).c_str());
        return 0;
    }
    return qzbench::SippCallRate(log);
}


// The highest rate without a failed call against the registrar on port.
qzbench::RateFigures BestRate(const char* name, uint16_t port) {
    return qzbench::BestRate(name, "REGISTER/s", Rates(), [port](int rate) {
        ScratchDir dir;
        return SippRun(port, rate, dir);
    });
}

void BM_OurRegistrar(benchmark::State& state) {
    for (auto _ : state) {
        SipEngine engine({{"qzsrv.sip.proxy.sites.num", "1"},
                          {"qzsrv.sip.proxy.site1.domain", "127.0.0.1"},
                          {"qzsrv.log.level", "1"}});
        if (!engine.Started()) {
            state.SkipWithError("engine did not start");
            return;
        }
        for (int i = 0; i <= kUsers; ++i) {
            std::string user = "u";
            user += std::to_string(i);
            engine.Server()->ProxySetUserInfo(0, user.c_str(), "secret", 0, 0, "", "", "", -1, "",
                                              0);
            engine.Server()->ProxySetUserAuthType(0, user.c_str(), QZSIPAPI::QZ_PROXY_AUTH_401);
        }
        const qzbench::RateFigures figures = BestRate("engine", engine.SipPort());
        g_ours = figures;
        qzbench::ReportRate(state, figures);
        state.SetIterationTime(1);
    }
}


void BM_KamailioRegistrar(benchmark::State& state) {
    for (auto _ : state) {
        ScratchDir dir;
        const uint16_t port = FreeUdpPort();
        PeerProcess kamailio({"kamailio", "-f", kKamailioConfig, "-A",
                              "KPORT=" + std::to_string(port), "-A", "KPASS=\"secret\"", "-P",
                              dir.File("k.pid"), "-Y", dir.Path(), "-DD", "-E"},
                             dir.File("kamailio.log"));
        if (!kamailio.Started() || !qzbench::KamailioAnswers(port)) {
            state.SkipWithError("kamailio did not start");
            return;
        }
        const qzbench::RateFigures figures = BestRate("kamailio", port);
        kamailio.Stop();
        qzbench::ReportRate(state, figures);
        state.counters["ratio_asked"] = figures.rate > 0 ? g_ours.rate / figures.rate : 0;
        state.counters["ratio_peak_done"] =
            figures.achieved > 0 ? g_ours.achieved / figures.achieved : 0;
        state.SetIterationTime(1);
    }
}

} // namespace

int main(int argc, char** argv) {
    g_brief = qzbench::IsBriefRun(argc, argv);
    if (!qzbench::HavePeers({"sipp", "kamailio"})) return 0;
    benchmark::RegisterBenchmark("BM_OurRegistrar", BM_OurRegistrar)
        ->Iterations(1)
        ->UseManualTime();
    benchmark::RegisterBenchmark("BM_KamailioRegistrar", BM_KamailioRegistrar)
        ->Iterations(1)
        ->UseManualTime();
    return qzbench::RunRegisteredBenchmarks(argc, argv);
}
