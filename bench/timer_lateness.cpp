// Lateness of the global timer thread: how long after its due millisecond a
// periodic timer's callback runs, with 1, 100 and 1000 timers of 10 ms
// running. Every callback of a pass runs in turn, so the later ones of a
// burst wait for the earlier ones; the timers are spread over the period as
// independent channel timers would be. Reported as counters in microseconds
// (median and 99th percentile over every firing of the run). Reference row:
// the same measure for a thread that only sleeps 1 ms steps and reads the
// clock, i.e. what the sleep itself costs on this machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <vector>

#include "base/CTimerThread.h"
#include "platform/sleep.h"
#include "platform/tick.h"

using namespace QZAPI;

namespace {

constexpr uint32_t kIntervalMs = 10;

uint64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

// Nanoseconds past the due tick, read against the same clock as the tick
// (the benchmark keeps the tick offset at 0).
uint64_t LatenessNs(uint32_t due) {
    const uint64_t now = MonotonicNs();
    const uint32_t now_tick = static_cast<uint32_t>(now / 1000000u);
    return static_cast<uint64_t>(static_cast<uint32_t>(now_tick - due)) * 1000000u +
           now % 1000000u;
}

struct Samples {
    std::vector<uint32_t> ns;  // appended on the timer thread only
};

struct Probe {
    Samples* samples;
    uint32_t due;
};

void OnTimer(void* context, int32_t, uint32_t) {
    auto* probe = static_cast<Probe*>(context);
    probe->samples->ns.push_back(static_cast<uint32_t>(LatenessNs(probe->due)));
    probe->due += kIntervalMs;
}

void Report(benchmark::State& state, std::vector<uint32_t>& ns) {
    if (ns.empty())
        return;
    std::sort(ns.begin(), ns.end());
    state.counters["median_us"] = ns[ns.size() / 2] / 1000.0;
    state.counters["p99_us"] = ns[std::min(ns.size() - 1, ns.size() * 99 / 100)] / 1000.0;
    state.counters["firings"] = static_cast<double>(ns.size());
}

void BM_TimerThreadLateness(benchmark::State& state) {
    const auto timers = static_cast<size_t>(state.range(0));
    qzplat::tick_set_offset(0);
    CTimerThread thread;
    Samples samples;
    samples.ns.reserve(timers * 2000);
    std::vector<Probe> probes(timers, Probe{&samples, 0});
    std::vector<qz_timer_entry*> entries;
    for (size_t i = 0; i < timers; ++i) {
        // Spread the starts over one period, a tick at a time.
        if (i > 0 && i % std::max<size_t>(1, timers / kIntervalMs) == 0)
            qzplat::sleep_ms(1);
        qz_timer_entry* entry = QZ_TIMER_Create(static_cast<int32_t>(i), OnTimer, &probes[i]);
        for (;;) {  // the start tick must be the one the entry's grid uses
            const uint32_t before = qzplat::tick_now();
            probes[i].due = before + kIntervalMs;
            QZ_TIMER_Start(entry, kIntervalMs, -1);
            if (qzplat::tick_now() == before)
                break;
            QZ_TIMER_Stop(entry);
        }
        entries.push_back(entry);
    }
    for (auto _ : state)
        qzplat::sleep_ms(kIntervalMs);
    for (qz_timer_entry* entry : entries)
        QZ_TIMER_Destroy(entry);  // waits for a callback stage in progress
    Report(state, samples.ns);
}
BENCHMARK(BM_TimerThreadLateness)
    ->Arg(1)
    ->Arg(100)
    ->Arg(1000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_SleepStepLateness(benchmark::State& state) {
    std::vector<uint32_t> ns;
    ns.reserve(10000);
    for (auto _ : state) {
        const uint32_t due = static_cast<uint32_t>(MonotonicNs() / 1000000u) + 1;
        qzplat::sleep_ms(1);
        while (static_cast<int32_t>(static_cast<uint32_t>(MonotonicNs() / 1000000u) - due) < 0)
            qzplat::sleep_ms(1);
        ns.push_back(static_cast<uint32_t>(LatenessNs(due)));
    }
    Report(state, ns);
}
BENCHMARK(BM_SleepStepLateness)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
