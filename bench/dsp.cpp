// Media pipe mixing of 2, 10 and 128 sources per 20 ms frame, a single
// source for reference, and the memory one channel DSP holds at rest (two
// pipes, no sources) against the 512 KiB a literal 128 x 2048-byte scratch
// per pipe would hold.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <vector>

#include "media/dsp/CQZDSP.h"
#include "media/dsp/CQZDSPApp.h"
#include "media/dsp/CQZMediaPipeEx.h"

using namespace QZAPI;

namespace {

struct Key : CQZDSPApp {};

void Mix(benchmark::State& state) {
    const int sources = static_cast<int>(state.range(0));
    CQZMediaPipeEx pipe(nullptr);
    std::vector<Key> keys(sources);
    std::vector<uint8_t> frame(320);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7);
    uint8_t out[320];
    for (auto _ : state) {
        for (auto& k : keys) pipe.Write(&k, 0, 0, frame.data(), 320);
        benchmark::DoNotOptimize(pipe.Read(nullptr, nullptr, out, 320));
    }
    state.counters["frames/s"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
    state.counters["ns/source"] = benchmark::Counter(
        state.iterations() * sources, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(Mix)->Name("Pipe/mix")->Arg(1)->Arg(2)->Arg(10)->Arg(128);

void DspAtRest(benchmark::State& state) {
    constexpr int kDsps = 200;
    size_t per_dsp = 0;
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        std::vector<std::unique_ptr<CQZDSP>> dsps;
        dsps.reserve(kDsps);
        const size_t reserved = mallinfo2().uordblks;
        for (int i = 0; i < kDsps; ++i) dsps.push_back(std::make_unique<CQZDSP>(nullptr, QZ_DSP_CHANNEL));
        per_dsp = (mallinfo2().uordblks - reserved) / kDsps;
        benchmark::DoNotOptimize(before);
    }
    state.counters["heap_bytes_per_dsp"] = static_cast<double>(per_dsp);
    state.counters["object_bytes"] = static_cast<double>(sizeof(CQZDSP) + 2 * sizeof(CQZMediaPipeEx));
    state.counters["literal_scratch_bytes"] = 2.0 * 128 * 2048;
}
BENCHMARK(DspAtRest)->Name("DSP/memory_at_rest")->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
