// Calls per second through the proxy with no failed call. sipp's built-in
// UAC (INVITE, ACK, BYE) calls user 2000 at rising rates through the
// engine's proxy in this process (one site, record-route on, routed by
// registration), where 2000 is a sipp built-in UAS and the caller 1000 is
// registered too; in the same run the same UAC calls the same kind of UAS
// straight (the reference). Each rate runs three seconds of calls; the
// figures are the highest rate with no failed call and the most calls per
// second sipp achieved (its own cumulative call rate) in those runs, for
// each path, and the ratios.
//
// `make bench` runs it in full. With a minimum time below 0.1 s (the smoke
// run of `make test`) it tries one low rate on each path, so it stays
// compiled and working.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "bench/peer_bench.h"
#include "interop/proxy_host.h"
#include "sip/CQZSIPServer.h"
#include "support/free_ports.h"
#include "support/peer_process.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"
#include "support/sip_engine.h"

namespace {

using namespace qztest;

bool g_brief = false;
constexpr int kSecondsPerRate = 3;

qzbench::RateFigures g_direct; // sipp straight to sipp, for the ratios

std::vector<int> Rates() {
    return g_brief ? std::vector<int>{20}
                   : std::vector<int>{250, 500, 1000, 1500, 2000, 3000, 4000, 5000, 6000, 8000};
}

// A sipp UAS answering every call on its port until stopped.
PeerProcess StartUas(uint16_t port, const ScratchDir& dir) {
    return PeerProcess({"sipp", "-sn", "uas", "-i", "127.0.0.1", "-p", std::to_string(port),
                        "-nostdin"},
                       dir.File("uas.log"));
}

// One UAC run at the rate toward the address: the calls per second sipp
// achieved, 0 when a call failed.
double UacRun(uint16_t target, uint16_t localPort, int rate, const ScratchDir& dir) {
    const int calls = g_brief ? 20 : rate * kSecondsPerRate;
    PeerProcess sipp({"sipp", "-sn", "uac", "-s", "2000", "127.0.0.1:" + std::to_string(target),
                      "-i", "127.0.0.1", "-p", std::to_string(localPort), "-m",
                      std::to_string(calls), "-r", std::to_string(rate), "-timeout", "60",
                      "-timeout_error", "-recv_timeout", "8000", "-nostdin", "-trace_err",
                      "-error_file", dir.File("errors.log")},
                     dir.File("uac.log"));
    const int exit = sipp.Wait(120000);
    const std::string log = ReadFileBytes(dir.File("uac.log"));
    if (exit != 0) {
        const std::string errors = ReadFileBytes(dir.File("errors.log"));
        std::printf("%d calls/s: sipp failed; its first errors:\n%s\n", rate,
                    errors.substr(0, 1500).c_str());
        return 0;
    }
    return qzbench::SippCallRate(log);
}

qzbench::RateFigures BestRate(const char* name, uint16_t target, uint16_t uacPort) {
    return qzbench::BestRate(name, "calls/s", Rates(), [=](int rate) {
        ScratchDir dir;
        return UacRun(target, uacPort, rate, dir);
    });
}

void BM_SippToSipp(benchmark::State& state) {
    for (auto _ : state) {
        ScratchDir dir;
        const uint16_t uasPort = FreeUdpPort();
        PeerProcess uas = StartUas(uasPort, dir);
        if (!uas.Started()) {
            state.SkipWithError("sipp UAS did not start");
            return;
        }
        const qzbench::RateFigures figures = BestRate("sipp to sipp", uasPort, FreeUdpPort());
        uas.Stop();
        g_direct = figures;
        qzbench::ReportRate(state, figures);
        state.SetIterationTime(1);
    }
}

void BM_ThroughTheProxy(benchmark::State& state) {
    for (auto _ : state) {
        ProxyHost host; // routes every call by registration
        SipEngine engine({{"qzsrv.sip.proxy.sites.num", "1"},
                          {"qzsrv.sip.proxy.site1.domain", "127.0.0.1"},
                          {"qzsrv.sip.proxy.site1.recordroute", "1"},
                          {"qzsrv.log.level", "1"}});
        if (!engine.Started()) {
            state.SkipWithError("engine did not start");
            return;
        }
        ScratchDir dir;
        const uint16_t uasPort = FreeUdpPort();
        uint16_t uacPort = FreeUdpPort();
        while (uacPort == uasPort) uacPort = FreeUdpPort();
        // Both users registered, each at the port its sipp uses.
        const int64_t now = std::time(nullptr);
        for (const auto& [user, port] : {std::pair{"1000", uacPort}, std::pair{"2000", uasPort}}) {
            const std::string contact =
                std::string("<sip:") + user + "@127.0.0.1:" + std::to_string(port) + ">";
            engine.Server()->ProxySetUserInfo(0, user, "secret", now, 3600, contact.c_str(), "",
                                              "sipp", -1, "127.0.0.1", port);
        }
        PeerProcess uas = StartUas(uasPort, dir);
        if (!uas.Started()) {
            state.SkipWithError("sipp UAS did not start");
            return;
        }
        const qzbench::RateFigures figures = BestRate("through the proxy", engine.SipPort(), uacPort);
        uas.Stop();
        qzbench::ReportRate(state, figures);
        state.counters["ratio_asked"] = g_direct.rate > 0 ? figures.rate / g_direct.rate : 0;
        state.counters["ratio_peak_done"] =
            g_direct.achieved > 0 ? figures.achieved / g_direct.achieved : 0;
        state.SetIterationTime(1);
    }
}

} // namespace

int main(int argc, char** argv) {
    g_brief = qzbench::IsBriefRun(argc, argv);
    if (!qzbench::HavePeers({"sipp"})) return 0;
    benchmark::RegisterBenchmark("BM_SippToSipp", BM_SippToSipp)->Iterations(1)->UseManualTime();
    benchmark::RegisterBenchmark("BM_ThroughTheProxy", BM_ThroughTheProxy)
        ->Iterations(1)
        ->UseManualTime();
    return qzbench::RunRegisteredBenchmarks(argc, argv);
}
