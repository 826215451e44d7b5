// Starting a timer on the global timer thread from another thread, as a call
// does for its state timers: a start that falls due after the pass the
// thread has planned anyway wakes nobody; one due before it wakes the
// thread, as every start did before. A 20 ms timer keeps the thread passing,
// as frame timers keep a span thread.
//
// BM_StartBehindThePlannedPass: restarts a 5 s one-shot (the wait for an ACK).
// BM_ReferenceWakePerStart: the same start, followed by a wake of the
// thread, as every start from another thread did before (same run).
// One start every 50 us (a busy wait between), and the counter is the timer
// thread's context switches per start: each is a wake that can take a CPU
// from the starting thread.
// BM_RandomU32 and BM_ReferenceGetrandomPerValue: the random values a new
// RTP session takes (from a batch), beside one getrandom call per value.
#include <benchmark/benchmark.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "base/CTimerThread.h"
#include "base/log.h"
#include "base/log_queue.h"
#include "media/rtp/rtp_random.h"

using namespace QZAPI;

namespace {

void Ignore(void*, int32_t, uint32_t) {}

// The keeper's callback notes the timer thread's id.
void NoteThread(void* context, int32_t, uint32_t) {
    static_cast<std::atomic<long>*>(context)->store(syscall(SYS_gettid));
}

// Voluntary and forced context switches of one thread of this process.
long Switches(long tid) {
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    long total = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.find("ctxt_switches:") != std::string::npos)
            total += std::atol(line.c_str() + line.find(':') + 1);
    }
    return total;
}

void RestartLoop(benchmark::State& state, uint32_t interval, bool wakeEach) {
    SetLogTraceSettings("", QZ_LOG_ERROR, 1048576);
    CTimerThread thread;
    std::atomic<long> tid{0};
    qz_timer_entry* keeper = thread.CreateTimer(&tid, 1, NoteThread);
    qz_timer_entry* entry = thread.CreateTimer(nullptr, 2, Ignore);
    thread.StartTimer(keeper, 20, -1);
    while (tid.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const long before = Switches(tid.load());
    int64_t starts = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(thread.StartTimer(entry, interval, 1));
        if (wakeEach) thread.WakeThread();
        ++starts;
        const auto next = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
        while (std::chrono::steady_clock::now() < next) {
        }
    }
    state.counters["thread_switches_per_start"] =
        starts > 0 ? static_cast<double>(Switches(tid.load()) - before) / starts : 0;
    thread.DestroyTimer(entry);
    thread.DestroyTimer(keeper);
}

void BM_StartBehindThePlannedPass(benchmark::State& state) { RestartLoop(state, 5000, false); }
BENCHMARK(BM_StartBehindThePlannedPass)->UseRealTime();

void BM_ReferenceWakePerStart(benchmark::State& state) { RestartLoop(state, 5000, true); }
BENCHMARK(BM_ReferenceWakePerStart)->UseRealTime();

void BM_RandomU32(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(qzrtp::RandomU32());
}
BENCHMARK(BM_RandomU32);

void BM_ReferenceGetrandomPerValue(benchmark::State& state) {
    for (auto _ : state) {
        uint32_t value = 0;
        benchmark::DoNotOptimize(getrandom(&value, sizeof value, 0));
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_ReferenceGetrandomPerValue);

}  // namespace

BENCHMARK_MAIN();
