// Overload: sipp offers calls at twice the setup rate the engine holds
// (800 a second, `bench_callin_load`) for 20 s to an engine of 8 spans x 64
// channels (auto-answer) in this process, while a burst of junk datagrams
// (text that is no SIP, cut INVITEs, 60 KB datagrams) hits the SIP port.
// Reported: the calls sipp completed and failed, the channels still not
// idle 30 s after the flood, and this process's resident memory before and
// after. The reference is sipp against sipp at the same rate in the same
// run, measured the same way.
//
// `make bench` runs it in full. With a minimum time below 0.1 s (the smoke
// run of `make test`) it offers 10 calls at 10 a second and waits 2 s.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/log_queue.h"
#include "sip/CQZSIPAPIChan.h"
#include "sip/CQZSIPAPICC.h"
#include "sip/CQZSIPServer.h"
#include "support/free_ports.h"
#include "support/peer_process.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"
#include "support/sip_engine.h"
#include "support/udp_probe.h"
#include "telephony/qz_call_status.h"

namespace {

using namespace qztest;

bool g_brief = false;

const std::string kScenario = std::string(QZ_SOURCE_DIR) + "/tests/interop/sipp/callin_uac_answer.xml";

constexpr int kSpans = 8;
constexpr int kChannels = kSpans * 64;
constexpr int kRate = 800;
constexpr int kFloodSeconds = 20;
constexpr int kSettleSeconds = 30;

SipEngine::Settings FloodSettings() {
    return {{"qzsrv.sip.callcontrol.auto.answercall", "1"},
            {"qzsrv.sip.spannum.per.board", std::to_string(kSpans)},
            {"qzsrv.sip.channum.per.span", "64"},
            {"qzsrv.log.level", "1"}};
}

// Resident memory once freed memory has gone back to the system, so what
// is counted is what the process still holds.
double ResidentMiB() {
    malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

// The cumulative figure of a row of sipp's final statistics screen.
double SippRow(const std::string& log, const std::string& row) {
    const size_t at = log.rfind(row);
    if (at == std::string::npos) return -1;
    const std::string line = log.substr(at, log.find('\n', at) - at);
    const size_t bar = line.rfind('|');
    return bar == std::string::npos ? -1 : std::atof(line.c_str() + bar + 1);
}

// What a burst of junk holds: texts that are no SIP, INVITEs cut short,
// and datagrams near the largest size.
std::vector<std::string> JunkDatagrams(uint16_t sipPort) {
    const std::string invite = "INVITE sip:chan@127.0.0.1:" + std::to_string(sipPort) +
                               " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:9;branch=z9hG4bKj\r\n"
                               "Call-ID: junk\r\nContent-Length: 18446744073709551616\r\n\r\n";
    return {std::string(200, '\x01'), invite.substr(0, invite.size() / 2), invite,
            std::string(60000, 'J'), "SIP/2.0 200 OK\r\n\r\n", "\r\n\r\n"};
}

struct FloodFigures {
    double completed = 0;
    double failed = 0;
};

FloodFigures RunSipp(const std::vector<std::string>& argv, const std::string& log, int timeoutMs) {
    PeerProcess sipp(argv, log);
    sipp.Wait(timeoutMs);
    const std::string text = ReadFileBytes(log);
    return {SippRow(text, "Successful call"), SippRow(text, "Failed call")};
}

int BusyChannels(SipEngine& engine) {
    int busy = 0;
    for (int i = 0; i < kChannels; ++i) {
        auto* channel = dynamic_cast<QZSIPAPI::CQZSIPAPIChan*>(engine.Server()->GetChannel(i));
        QZSIPAPI::CQZSIPAPICC* call = channel != nullptr ? channel->GetSIPCallControl() : nullptr;
        if (call != nullptr && call->GetStatus() != QZAPI::QZ_CALL_IDLE) ++busy;
    }
    return busy;
}

void BM_FloodAgainstTheEngine(benchmark::State& state) {
    const int rate = g_brief ? 10 : kRate;
    const int seconds = g_brief ? 1 : kFloodSeconds;
    const int settle = g_brief ? 2 : kSettleSeconds;
    for (auto _ : state) {
        ScratchDir dir;
        const double rssBefore = ResidentMiB();
        SipEngine engine(FloodSettings());
        if (!engine.Started()) {
            state.SkipWithError("engine did not start");
            return;
        }
        const double rssStarted = ResidentMiB();
        const uint16_t sipPort = engine.SipPort();
        std::thread junk([&] {
            UdpProbe probe;
            const std::vector<std::string> burst = JunkDatagrams(sipPort);
            const int rounds = g_brief ? 10 : 5000;
            for (int i = 0; i < rounds; ++i)
                for (const std::string& d : burst) probe.SendTo(sipPort, d.data(), d.size());
        });
        const auto start = std::chrono::steady_clock::now();
        const FloodFigures f = RunSipp(
            {"sipp", "127.0.0.1:" + std::to_string(sipPort), "-sf", kScenario, "-i", "127.0.0.1",
             "-p", std::to_string(FreeUdpPort()), "-s", "chan", "-m",
             std::to_string(rate * seconds), "-r", std::to_string(rate), "-d", "200", "-rtp_echo",
             "-mp", std::to_string(FreeUdpPortRange(4)), "-timeout",
             std::to_string(seconds + 60), "-nostdin"},
            dir.File("sipp.log"), (seconds + 90) * 1000);
        junk.join();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        std::this_thread::sleep_for(std::chrono::seconds(settle));
        state.counters["completed"] = f.completed;
        state.counters["failed"] = f.failed;
        state.counters["busy_after"] = BusyChannels(engine);
        state.counters["rss_start_mib"] = rssStarted - rssBefore;
        state.counters["rss_after_mib"] = ResidentMiB() - rssBefore;
        state.counters["log_lines_queued"] = static_cast<double>(QZAPI::GetQueuedLogLineCount());
    }
}

// The same offer from sipp to a sipp that answers every call.
void BM_FloodSippAgainstSipp(benchmark::State& state) {
    const int rate = g_brief ? 10 : kRate;
    const int seconds = g_brief ? 1 : kFloodSeconds;
    for (auto _ : state) {
        ScratchDir dir;
        const uint16_t port = FreeUdpPort();
        PeerProcess uas({"sipp", "-sn", "uas", "-i", "127.0.0.1", "-p", std::to_string(port),
                         "-nostdin"},
                        dir.File("uas.log"));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto start = std::chrono::steady_clock::now();
        const FloodFigures f = RunSipp(
            {"sipp", "-sn", "uac", "127.0.0.1:" + std::to_string(port), "-i", "127.0.0.1", "-p",
             std::to_string(FreeUdpPort()), "-m", std::to_string(rate * seconds), "-r",
             std::to_string(rate), "-d", "200", "-timeout", std::to_string(seconds + 60),
             "-nostdin"},
            dir.File("uac.log"), (seconds + 90) * 1000);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        uas.Stop();
        state.counters["completed"] = f.completed;
        state.counters["failed"] = f.failed;
    }
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* minTime = std::strstr(argv[i], "--benchmark_min_time=");
        if (minTime != nullptr && std::atof(minTime + 21) < 0.1) g_brief = true;
    }
    if (RunCommand({"sh", "-c", "command -v sipp"}, 5000).exit_code != 0) {
        std::printf("sipp is not installed: nothing to measure\n");
        return 0;
    }
    for (const auto& [name, run] :
         {std::pair{"BM_FloodAgainstTheEngine", &BM_FloodAgainstTheEngine},
          std::pair{"BM_FloodSippAgainstSipp", &BM_FloodSippAgainstSipp}})
        benchmark::RegisterBenchmark(name, run)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
