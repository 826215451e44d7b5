// The engine under a thousand calls: 8 spans of 128 channels with
// auto-answer and G.711 in this process, sipp placing the calls and echoing
// each call's RTP (-rtp_echo).
//
// BM_ThousandCallsWithRtp: 1,000 calls at a time, held while tshark records
// 10 s of every stream both ways. Figures: the share of our streams with a
// lost packet or a gap over 30 ms, and the engine's CPU per call (this
// process's CPU time); sipp's echoed streams and sipp's CPU per call are
// the reference of the same run.
//
// The echoed packets carry our own SSRC, so our RTP sessions drop them as a
// loop (RFC 3550 8.2): the engine hears nothing from sipp and, after 30 s,
// asks it with an in-dialog OPTIONS, which sipp answers (-aa).
//
// BM_SetupRate/engine and /sipp_uas: sipp's own UAC (-sn uac) at rising
// call rates, five seconds of calls each, against the engine and against
// sipp's own UAS (-sn uas) in the same run; the highest rate at which every
// call completed. sipp's UAC runs on two CPUs of its own and the called
// party, either one, on the others (bench/generator_cpus.h says why).
//
// QZ_BENCH_RATES=4800,6400 tries only those rates (to profile one rung).
//
// `make bench` runs it in full. With a minimum time below 0.1 s (the smoke
// run of `make test`) it places 2 calls for 2 s and tries one low rate.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/generator_cpus.h"
#include "bench/load_figures.h"
#include "base/log.h"
#include "base/log_queue.h"
#include "bench/peer_bench.h"
#include "support/free_ports.h"
#include "support/peer_process.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"
#include "support/sip_engine.h"

namespace {

using namespace qztest;

bool g_brief = false;

const std::string kScenario =
    std::string(QZ_SOURCE_DIR) + "/tests/interop/sipp/callin_uac_answer.xml";

constexpr int kSpans = 8;
constexpr int kChannelsPerSpan = 128;
constexpr int kChannels = kSpans * kChannelsPerSpan;
// The setup rate runs on 24 spans: at 8,800 calls a second of 200 ms each,
// about 2,000 calls are up at once, and a short backlog adds more.
constexpr int kRateSpans = 24;
// Each channel's own four ports, and spares for channels whose own ports
// another program holds.
constexpr int kSparePorts = 256;
constexpr int kRtpPorts = 4 * kChannels + kSparePorts;
constexpr int kRateRtpPorts = 4 * kRateSpans * kChannelsPerSpan + kSparePorts;

// `spans` spans of 128 channels that answer at once, with an RTP range of
// their own for all of them.
SipEngine::Settings LoadSettings(uint16_t rtpStart, int spans = kSpans) {
    const int rtpPorts = 4 * spans * kChannelsPerSpan + kSparePorts;
    return {{"qzsrv.sip.callcontrol.auto.answercall", "1"},
            {"qzsrv.sip.spannum.per.board", std::to_string(spans)},
            {"qzsrv.sip.channum.per.span", std::to_string(kChannelsPerSpan)},
            {"qzsrv.sip.rtpstartrange", std::to_string(rtpStart)},
            {"qzsrv.sip.rtpendrange", std::to_string(rtpStart + rtpPorts)},
            {"qzsrv.log.level", "1"}};
}

// Lines of tshark's log that say the capture dropped packets, as a count.
int CaptureDrops(const std::string& log) {
    int dropped = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("dropped") == std::string::npos) continue;
        dropped += std::atoi(line.c_str());
    }
    return dropped;
}

void PrintLogTail(const char* peer, const std::string& path) {
    const std::string log = ReadFileBytes(path);
    std::printf("%s failed; its last lines:\n%s\n", peer,
                log.substr(log.size() > 2000 ? log.size() - 2000 : 0).c_str());
}

// Four free ports for sipp's media (it echoes on the port and the port + 2)
// outside [first, first + count), the engine's RTP range: a media port of
// sipp inside it would take a channel's own pair.
uint16_t MediaPortsOutside(uint16_t first, int count) {
    for (;;) {
        const uint16_t media = FreeUdpPortRange(4);
        if (media + 4 <= first || media >= first + count) return media;
    }
}

void BM_ThousandCallsWithRtp(benchmark::State& state) {
    const int calls = g_brief ? 2 : 1000;
    const int rate = g_brief ? 10 : 100;
    const int holdMs = g_brief ? 2000 : 50000;
    const int captureS = g_brief ? 1 : 10;
    for (auto _ : state) {
        ScratchDir dir;
        const uint16_t rtpStart = FreeUdpPortRange(kRtpPorts);
        SipEngine engine(LoadSettings(rtpStart));
        if (!engine.Started()) {
            state.SkipWithError("engine did not start");
            return;
        }
        const uint16_t media = MediaPortsOutside(rtpStart, kRtpPorts);
        PeerProcess sipp({"sipp", "127.0.0.1:" + std::to_string(engine.SipPort()), "-sf", kScenario,
                          "-i", "127.0.0.1", "-p", std::to_string(FreeUdpPort()), "-s", "chan",
                          "-m", std::to_string(calls), "-l", std::to_string(calls), "-r",
                          std::to_string(rate), "-d", std::to_string(holdMs), "-rtp_echo", "-mp",
                          std::to_string(media), "-aa", "-timeout",
                          std::to_string(holdMs / 1000 + calls / rate + 60), "-nostdin"},
                         dir.File("sipp.log"));
        int connected = 0;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(calls / rate + 30);
        while (connected < calls && std::chrono::steady_clock::now() < deadline) {
            if (engine.WaitFor("Connected CH ", std::chrono::seconds(5))) ++connected;
        }
        const std::string pcap = dir.File("load.pcap");
        const int last = rtpStart + kRtpPorts - 1;
        PeerProcess tshark({"tshark", "-i", "lo", "-s", "96", "-B", "256", "-f",
                            "udp portrange " + std::to_string(rtpStart) + "-" +
                                std::to_string(last),
                            "-a", "duration:" + std::to_string(captureS), "-w", pcap},
                           dir.File("tshark.log"));
        const auto wallStart = std::chrono::steady_clock::now();
        const double cpuStart = qzbench::CpuSeconds();
        const double sippStart = qzbench::ProcessCpuSeconds(sipp.Pid());
        tshark.Wait((captureS + 30) * 1000);
        const double cpu = qzbench::CpuSeconds() - cpuStart;
        const double sippCpu = qzbench::ProcessCpuSeconds(sipp.Pid()) - sippStart;
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        state.SetIterationTime(wall);
        const int sippExit = sipp.Wait(holdMs + 120000);
        if (sippExit != 0) PrintLogTail("sipp", dir.File("sipp.log"));
        const qzbench::StreamSplit streams = qzbench::RtpStreamsBySourcePort(pcap, rtpStart, last);
        state.counters["calls_up"] = connected;
        state.counters["our_streams"] = streams.inRange.streams;
        state.counters["our_bad_pct"] = streams.inRange.BadPercent();
        state.counters["sipp_streams"] = streams.outRange.streams;
        state.counters["sipp_bad_pct"] = streams.outRange.BadPercent();
        state.counters["cpu_pct_per_call"] = wall > 0 ? 100.0 * cpu / wall / calls : 0;
        state.counters["engine_cpu_pct"] = wall > 0 ? 100.0 * cpu / wall : 0;
        state.counters["sipp_cpu_pct_per_call"] = wall > 0 ? 100.0 * sippCpu / wall / calls : 0;
        state.counters["capture_drops"] = CaptureDrops(ReadFileBytes(dir.File("tshark.log")));
        state.counters["sipp_failed"] = sippExit == 0 ? 0 : 1;
    }
}

// sipp's own UAC on the generator's CPUs placing `calls` at `rate` to
// `target`, its media outside the RTP range [rtpFirst, rtpFirst +
// rtpCount); true when every call completed.
bool UacRunPassed(const qzbench::GeneratorCpus& cpus, const std::string& target, int calls,
                  int rate, const ScratchDir& dir, uint16_t rtpFirst = 0, int rtpCount = 0) {
    PeerProcess uac(cpus.Pinned({"sipp", target, "-sn", "uac", "-i", "127.0.0.1", "-p",
                                 std::to_string(FreeUdpPort()), "-s", "chan", "-m",
                                 std::to_string(calls), "-r", std::to_string(rate), "-d", "200",
                                 "-rtp_echo", "-mp",
                                 std::to_string(MediaPortsOutside(rtpFirst, rtpCount)),
                                 "-timeout", "120", "-nostdin", "-trace_err", "-error_file",
                                 dir.File("uac_errors.log")}),
                    dir.File("uac.log"));
    if (uac.Wait(180000) == 0) return true;
    std::printf("%d calls/s to %s: ", rate, target.c_str());
    PrintLogTail("sipp", dir.File("uac.log"));
    // The first errors say why calls failed; later ones are mostly echoes
    // of calls that sipp had already given up.
    const std::string errors = ReadFileBytes(dir.File("uac_errors.log"));
    std::printf("sipp's first errors:\n%s\n", errors.substr(0, 3000).c_str());
    return false;
}

// The rates to climb: QZ_BENCH_RATES (comma separated) picks some rungs.
std::vector<int> LadderOfRates() {
    std::vector<int> rates;
    if (const char* picked = std::getenv("QZ_BENCH_RATES")) {
        std::istringstream list(picked);
        for (std::string rate; std::getline(list, rate, ',');) {
            rates.push_back(std::atoi(rate.c_str()));
        }
    }
    if (rates.empty()) rates = {200, 400, 800, 1200, 1600, 2400, 3200, 4800, 6400, 7200, 8000, 8800};
    return rates;
}

// Rising rates until one fails; each rate gets a fresh called party.
void BM_SetupRate(benchmark::State& state) {
    const bool engineSide = state.range(0) == 0;
    const std::vector<int> rates = g_brief ? std::vector<int>{10} : LadderOfRates();
    for (auto _ : state) {
        const qzbench::GeneratorCpus cpus;
        double best = 0;
        for (int rate : rates) {
            ScratchDir dir;
            const int calls = g_brief ? 5 : rate * 5;
            bool passed = false;
            if (engineSide) {
                const uint16_t rtpFirst = FreeUdpPortRange(kRateRtpPorts);
                SipEngine engine(LoadSettings(rtpFirst, kRateSpans));
                if (!engine.Started()) break;
                const std::string target = "127.0.0.1:" + std::to_string(engine.SipPort());
                passed = UacRunPassed(cpus, target, calls, rate, dir, rtpFirst, kRateRtpPorts);
            } else {
                const uint16_t port = FreeUdpPort();
                PeerProcess uas({"sipp", "-sn", "uas", "-i", "127.0.0.1", "-p",
                                 std::to_string(port), "-rtp_echo", "-mp",
                                 std::to_string(FreeUdpPortRange(4)), "-nostdin"},
                                dir.File("uas.log"));
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                passed = UacRunPassed(cpus, "127.0.0.1:" + std::to_string(port), calls, rate, dir);
                uas.Stop();
            }
            if (!passed) break;
            best = rate;
        }
        state.counters["calls_per_s"] = best;
        state.counters["generator_cpus"] = cpus.List().empty() ? 0 : 2;
        state.SetIterationTime(1);
    }
}

} // namespace

int main(int argc, char** argv) {
    g_brief = qzbench::IsBriefRun(argc, argv);
    if (!qzbench::HavePeers({"sipp", "tshark"})) return 0;
    qzbench::RaiseDescriptorLimit();
    // A host starts the log at the configured level; without a host the
    // level would stay at its default (4), and every detail line of every
    // message would be formatted and queued for a writer that never comes.
    QZAPI::SetLogTraceSettings("", QZAPI::QZ_LOG_ERROR, 1048576);
    // QZ_BENCH_LOG=FILE keeps the engine's errors and warnings, to see why
    // a rung failed.
    if (const char* log = std::getenv("QZ_BENCH_LOG")) QZAPI::StartLogTrace(log, 2, 1LL << 30);
    benchmark::RegisterBenchmark("BM_ThousandCallsWithRtp", BM_ThousandCallsWithRtp)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("BM_SetupRate", BM_SetupRate)
        ->ArgName("sipp_uas")
        ->Arg(0)
        ->Arg(1)
        ->Iterations(1)
        ->UseManualTime();
    return qzbench::RunRegisteredBenchmarks(argc, argv);
}
