// One 20 ms frame of a conference room of 3, 10, 50 and 128 speaking
// members, all of them listening: the room's mix (one sum, each listener
// the sum less its own part), and the voice gate in front of it, beside the
// naive mix that sums all the others for every listener (N squared) in the
// same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "media/conference/CQZConfMediaPipe.h"
#include "media/dsp/CQZDSP.h"

using namespace QZAPI;

namespace {

constexpr int kFrame = 320;
constexpr int kSamples = kFrame / 2;

std::vector<uint8_t> Voice(int member, int n) {
    std::vector<uint8_t> frame(kFrame);
    for (int i = 0; i < kSamples; ++i) {
        const double t = (n * kSamples + i) / 8000.0;
        const double f = 200 + 13 * member + 40 * (n % 5);
        const auto s = static_cast<int16_t>(3000 * (std::sin(2 * M_PI * f * t) + 0.5 * std::sin(2 * M_PI * 3.1 * f * t)));
        std::memcpy(&frame[2 * static_cast<size_t>(i)], &s, 2);
    }
    return frame;
}

struct Room {
    explicit Room(int members) : pipe(nullptr) {
        for (int i = 0; i < members; ++i) {
            dsps.push_back(std::make_unique<CQZDSP>(nullptr, QZ_DSP_CHANNEL));
            dsps.back()->StartFrameTimer(20);
            pipe.AddSink(dsps.back()->GetOutputPipe());
            frames.push_back(Voice(i, 7));
        }
    }
    // The members' frames reach the room as they would after the gate.
    void SpeakUngated() {
        for (size_t i = 0; i < dsps.size(); ++i) pipe.Write(dsps[i]->GetInputPipe(), 0, 0, frames[i].data(), kFrame);
    }
    void DrainListeners() {
        uint8_t out[kFrame];
        for (auto& dsp : dsps) dsp->GetOutputPipe()->Read(nullptr, nullptr, out, kFrame);
    }
    CQZConfMediaPipe pipe;
    std::vector<std::unique_ptr<CQZDSP>> dsps;
    std::vector<std::vector<uint8_t>> frames;
};

void RoomMix(benchmark::State& state) {
    const int members = static_cast<int>(state.range(0));
    Room room(members);
    // A selected source lets frames in without the gate; dropping it before
    // the read keeps the mix path.
    CQZDSP gatekeeper(nullptr, QZ_DSP_CHANNEL);
    uint8_t out[kFrame];
    for (auto _ : state) {
        room.pipe.SelectSource(gatekeeper.GetInputPipe(), true);
        room.SpeakUngated();
        room.pipe.SelectSource(gatekeeper.GetInputPipe(), false);
        benchmark::DoNotOptimize(room.pipe.Read(nullptr, nullptr, out, kFrame));
        room.DrainListeners();
    }
    state.counters["ns/member"] = benchmark::Counter(
        state.iterations() * members, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(RoomMix)->Name("Room/mix")->Arg(3)->Arg(10)->Arg(50)->Arg(128);

void RoomGatedFrame(benchmark::State& state) {
    const int members = static_cast<int>(state.range(0));
    Room room(members);
    uint8_t out[kFrame];
    int n = 0;
    for (auto _ : state) {
        for (int i = 0; i < members; ++i)
            room.pipe.Write(room.dsps[static_cast<size_t>(i)]->GetInputPipe(), 0, 0, Voice(i, n).data(), kFrame);
        benchmark::DoNotOptimize(room.pipe.Read(nullptr, nullptr, out, kFrame));
        room.DrainListeners();
        ++n;
    }
    state.counters["ns/member"] = benchmark::Counter(
        state.iterations() * members, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(RoomGatedFrame)->Name("Room/gate_and_mix")->Arg(3)->Arg(10)->Arg(50)->Arg(128);

// Reference: every listener sums every other member's frame.
void NaiveMix(benchmark::State& state) {
    const int members = static_cast<int>(state.range(0));
    std::vector<std::vector<int16_t>> frames(static_cast<size_t>(members), std::vector<int16_t>(kSamples));
    for (int i = 0; i < members; ++i) {
        const auto v = Voice(i, 7);
        std::memcpy(frames[static_cast<size_t>(i)].data(), v.data(), kFrame);
    }
    std::vector<int16_t> out(kSamples);
    for (auto _ : state) {
        for (int listener = 0; listener < members; ++listener) {
            int32_t acc[kSamples] = {};
            for (int m = 0; m < members; ++m) {
                if (m == listener) continue;
                for (int k = 0; k < kSamples; ++k) acc[k] += frames[static_cast<size_t>(m)][static_cast<size_t>(k)];
            }
            for (int k = 0; k < kSamples; ++k) out[static_cast<size_t>(k)] = static_cast<int16_t>(std::clamp(acc[k], -32768, 32767));
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.counters["ns/member"] = benchmark::Counter(
        state.iterations() * members, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(NaiveMix)->Name("Reference/naive_n2_mix")->Arg(3)->Arg(10)->Arg(50)->Arg(128);

}  // namespace

BENCHMARK_MAIN();
