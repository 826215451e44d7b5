// Concurrent incoming calls with RTP: sipp places N calls on an engine of
// 4 spans x 64 channels (auto-answer) and echoes each call's RTP
// (-rtp_echo) for a 60 s hold. Measured while every call is up: the share
// of our streams that lost a packet or had a gap over 30 ms (tshark), and
// the engine's CPU per call (this process's CPU time; sipp and tshark run
// as their own processes). A second benchmark raises sipp's call rate
// until a call fails and reports the highest rate without a failed call.
//
// `make bench` runs it in full (50, 100, 200 calls). With a minimum time
// below 0.1 s (the smoke run of `make test`) it places 2 calls for 2 s and
// tries one rate, so it stays compiled and working.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/load_figures.h"
#include "bench/peer_bench.h"
#include "support/free_ports.h"
#include "support/peer_process.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"
#include "support/sip_engine.h"

namespace {

using namespace qztest;

bool g_brief = false;

const std::string kScenario = std::string(QZ_SOURCE_DIR) + "/tests/interop/sipp/callin_uac_answer.xml";

constexpr int kChannels = 4 * 64;

// 4 spans of 64 channels that answer at once.
SipEngine::Settings LoadSettings() {
    return {{"qzsrv.sip.callcontrol.auto.answercall", "1"},
            {"qzsrv.sip.spannum.per.board", "4"},
            {"qzsrv.sip.channum.per.span", "64"},
            {"qzsrv.log.level", "1"}};
}

void BM_ConcurrentCallsWithRtp(benchmark::State& state) {
    const int calls = static_cast<int>(state.range(0));
    const int holdMs = g_brief ? 2000 : 60000;
    const int captureS = g_brief ? 1 : 20;
    for (auto _ : state) {
        ScratchDir dir;
        SipEngine engine(LoadSettings());
        if (!engine.Started()) {
            state.SkipWithError("engine did not start");
            return;
        }
        const uint16_t rtpStart = engine.RtpStart();
        const uint16_t media = FreeUdpPortRange(4);
        PeerProcess sipp({"sipp", "127.0.0.1:" + std::to_string(engine.SipPort()), "-sf", kScenario,
                          "-i", "127.0.0.1", "-p", std::to_string(FreeUdpPort()), "-s", "chan",
                          "-m", std::to_string(calls), "-l", std::to_string(calls), "-r", "20",
                          "-d", std::to_string(holdMs), "-rtp_echo", "-mp", std::to_string(media),
                          // Our sessions drop the echoes (our own SSRC): sipp
                          // answers the OPTIONS the engine then asks it with.
                          "-aa",
                          "-timeout", std::to_string(holdMs / 1000 + 60), "-nostdin"},
                         dir.File("sipp.log"));
        // Steady phase: every call connected.
        int connected = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(calls / 20 + 20);
        while (connected < calls && std::chrono::steady_clock::now() < deadline) {
            if (engine.WaitFor("Connected CH ", std::chrono::seconds(5))) ++connected;
        }
        const bool up = connected >= calls;
        const std::string pcap = dir.File("load.pcap");
        const int last = rtpStart + 4 * kChannels;
        PeerProcess tshark({"tshark", "-i", "lo", "-s", "96", "-f",
                            "udp portrange " + std::to_string(rtpStart) + "-" +
                                std::to_string(last),
                            "-a", "duration:" + std::to_string(captureS), "-w", pcap},
                           dir.File("tshark.log"));
        const auto wallStart = std::chrono::steady_clock::now();
        const double cpuStart = qzbench::CpuSeconds();
        tshark.Wait((captureS + 30) * 1000);
        const double cpu = qzbench::CpuSeconds() - cpuStart;
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        state.SetIterationTime(wall);
        const int sippExit = sipp.Wait(holdMs + 120000);
        const qzbench::StreamFigures f =
            qzbench::RtpStreamsBySourcePort(pcap, rtpStart, last).inRange;
        state.counters["calls_up"] = up ? calls : 0;
        state.counters["streams"] = f.streams;
        state.counters["bad_stream_pct"] = f.BadPercent();
        state.counters["cpu_pct_per_call"] = wall > 0 ? 100.0 * cpu / wall / calls : 0;
        state.counters["sipp_failed"] = sippExit == 0 ? 0 : 1;
    }
}

// The highest call rate (calls per second, calls of 200 ms with RTP, so
// that the 256 channels are not what runs out) at which sipp completes
// every call.
void BM_SetupRateWithoutFailedCall(benchmark::State& state) {
    const std::vector<int> rates =
        g_brief ? std::vector<int>{10} : std::vector<int>{50, 100, 200, 400, 800, 1600};
    for (auto _ : state) {
        double best = 0;
        for (int rate : rates) {
            ScratchDir dir;
            SipEngine engine(LoadSettings());
            if (!engine.Started()) break;
            const int calls = g_brief ? 5 : rate * 5;
            const auto start = std::chrono::steady_clock::now();
            PeerProcess sipp({"sipp", "127.0.0.1:" + std::to_string(engine.SipPort()), "-sf",
                              kScenario, "-i", "127.0.0.1", "-p", std::to_string(FreeUdpPort()),
                              "-s", "chan", "-m", std::to_string(calls), "-r",
                              std::to_string(rate), "-d", "200", "-rtp_echo", "-mp",
                              std::to_string(FreeUdpPortRange(4)), "-timeout", "120", "-nostdin"},
                             dir.File("sipp.log"));
            const int exit = sipp.Wait(180000);
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (exit != 0) {
                const std::string log = ReadFileBytes(dir.File("sipp.log"));
                std::printf("%d calls/s: sipp failed; its last lines:\n%s\n", rate,
                            log.substr(log.size() > 3000 ? log.size() - 3000 : 0).c_str());
                break;
            }
            best = rate;
            state.counters["last_run_s"] = seconds;
        }
        state.counters["calls_per_s"] = best;
        state.SetIterationTime(1);
    }
}

} // namespace

int main(int argc, char** argv) {
    g_brief = qzbench::IsBriefRun(argc, argv);
    if (!qzbench::HavePeers({"sipp", "tshark"})) return 0;
    auto* load = benchmark::RegisterBenchmark("BM_ConcurrentCallsWithRtp", BM_ConcurrentCallsWithRtp);
    load->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
    if (g_brief) {
        load->Arg(2);
    } else {
        load->Arg(50)->Arg(100)->Arg(200);
    }
    benchmark::RegisterBenchmark("BM_SetupRateWithoutFailedCall", BM_SetupRateWithoutFailedCall)
        ->Iterations(1)
        ->UseManualTime();
    return qzbench::RunRegisteredBenchmarks(argc, argv);
}
