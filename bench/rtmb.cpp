// Bytes per second through the byte ring (one write and one read of the same
// block, with and without its mutex) against the plain copies the same work
// needs: a memcpy in and a memcpy out of a scratch block of the same size.
// Block sizes: 160 and 320 bytes (10 and 20 ms of 8 kHz 16-bit audio, and
// 20 ms G.711), 1280 and 16000 bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "base/QZ_RTMB.h"

using namespace QZAPI;

namespace {

void BM_RingWriteRead(benchmark::State& state, bool with_mutex) {
    const auto n = static_cast<int32_t>(state.range(0));
    QZ_RTMB_Ptr ring(QZ_RTMB_Create(with_mutex));
    std::vector<uint8_t> in(static_cast<size_t>(n), 0x5a), out(static_cast<size_t>(n));
    // Keep a partial frame stored, so reads and writes wrap as in a pipe.
    QZ_RTMB_Write(ring.get(), in.data(), n / 2 + 1);
    for (auto _ : state) {
        QZ_RTMB_Write(ring.get(), in.data(), n);
        QZ_RTMB_Read(ring.get(), out.data(), n);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}

void BM_RingWithMutex(benchmark::State& state) { BM_RingWriteRead(state, true); }
void BM_RingNoMutex(benchmark::State& state) { BM_RingWriteRead(state, false); }

void BM_MemcpyInAndOut(benchmark::State& state) {
    const auto n = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> in(n, 0x5a), block(16000 * 2), out(n);
    for (auto _ : state) {
        std::memcpy(block.data(), in.data(), n);
        benchmark::ClobberMemory();
        std::memcpy(out.data(), block.data(), n);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

}  // namespace

BENCHMARK(BM_MemcpyInAndOut)->Arg(160)->Arg(320)->Arg(1280)->Arg(16000);
BENCHMARK(BM_RingNoMutex)->Arg(160)->Arg(320)->Arg(1280)->Arg(16000);
BENCHMARK(BM_RingWithMutex)->Arg(160)->Arg(320)->Arg(1280)->Arg(16000);

BENCHMARK_MAIN();
