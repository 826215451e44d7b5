// What an idle engine costs: a started SIP server with 2, 512 or 2048
// channels and no call, measured over windows of 1 s. CPU is the process's
// CPU time per second of wall time (100 % is one core); wake-ups are the
// context switches of every thread of the process per second (voluntary and
// not, from /proc/self/task/*/status), less the bench thread's own sleep.
// rss_kb_per_channel is the resident memory the server's start added,
// divided by its channels.
//
// The reference row is one bare thread that sleeps 1 ms at a time, in the
// same process: the cost of a single loop that polls on a fixed step.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "base/config.h"
#include "base/log.h"
#include "sip/CQZSIPServer.h"
#include "sip/sip_object_factory.h"

using namespace QZSIPAPI;

namespace {

constexpr auto kWindow = std::chrono::seconds(1);
const QZAPI::qz_object_factory kFactory{CreateFrameworkObject, DestroyFrameworkObject};

double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Context switches of every thread of this process so far.
uint64_t ProcessSwitches() {
    uint64_t total = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return 0;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream status(std::string("/proc/self/task/") + entry->d_name + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
                total += std::stoull(line.substr(line.find(':') + 1));
            }
        }
    }
    closedir(tasks);
    return total;
}

long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

int ThreadCount() {
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return 0;
    while (dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.' ? 1 : 0;
    closedir(tasks);
    return count;
}

// Measures the windows and reports the per-second figures.
void MeasureIdle(benchmark::State& state) {
    double cpu = 0;
    uint64_t switches = 0;
    double seconds = 0;
    for (auto _ : state) {
        const double cpuBefore = ProcessCpuSeconds();
        const uint64_t switchesBefore = ProcessSwitches();
        const auto begin = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kWindow);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        cpu += ProcessCpuSeconds() - cpuBefore;
        const uint64_t after = ProcessSwitches();
        switches += after - switchesBefore - 1;  // this thread's own sleep
    }
    state.counters["cpu_percent"] = seconds > 0 ? 100.0 * cpu / seconds : 0;
    state.counters["wakeups_per_s"] = seconds > 0 ? static_cast<double>(switches) / seconds : 0;
    state.counters["threads"] = ThreadCount();
}

void IdleEngine(benchmark::State& state) {
    const int boards = static_cast<int>(state.range(0));
    const int spans = static_cast<int>(state.range(1));
    const int channels = static_cast<int>(state.range(2));
    QZAPI::SetLogProvider(nullptr);
    QZAPI::SetConfigString("qzsrv.set.process.priority", "0");
    QZAPI::SetConfigString("qzsrv.sip.ip.address", "127.0.0.1");
    QZAPI::SetConfigString("qzsrv.sip.ip.port", "0");
    QZAPI::SetConfigString("qzsrv.sip.use.nat.addr", "1");
    QZAPI::SetConfigString("qzsrv.sip.boardnum.per.server", std::to_string(boards).c_str());
    QZAPI::SetConfigString("qzsrv.sip.spannum.per.board", std::to_string(spans).c_str());
    QZAPI::SetConfigString("qzsrv.sip.channum.per.span", std::to_string(channels).c_str());
    QZAPI::SetObjectFactory(&kFactory);
    const long rssBefore = ResidentKb();
    auto* server = QZAPI::CreateFactoryObjectAs<CQZSIPServer>(QZAPI::QZ_OBJECT_SERVER);
    if (server == nullptr || !server->Init() || !server->Start()) {
        state.SkipWithError("the SIP server did not start");
        return;
    }
    const int32_t built = server->GetChannelCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // start-up settles
    const long rssAfter = ResidentKb();
    MeasureIdle(state);
    state.counters["channels"] = built;
    state.counters["rss_kb_per_channel"] =
        built > 0 ? static_cast<double>(rssAfter - rssBefore) / built : 0;
    server->Stop();
    server->Uninit();
    QZAPI::DestroyFactoryObject(QZAPI::QZ_OBJECT_SERVER, server);
    QZAPI::SetObjectFactory(nullptr);
}
BENCHMARK(IdleEngine)
    ->Name("Idle/boards_x_spans_x_channels")
    ->Args({1, 1, 2})
    ->Args({1, 4, 128})
    ->Args({4, 4, 128})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Reference: one thread that polls on a 1 ms step.
void OneMillisecondLoopReference(benchmark::State& state) {
    std::atomic<bool> stop{false};
    std::thread loop([&] {
        while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    MeasureIdle(state);
    stop = true;
    loop.join();
}
BENCHMARK(OneMillisecondLoopReference)
    ->Name("Idle/reference_1ms_sleep_loop")
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
