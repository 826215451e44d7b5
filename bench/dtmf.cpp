// The DTMF detector per frame (one 20 ms frame of 160 samples), next to
// spandsp's DTMF receiver on the same frames as the reference; and the
// talk-off figure: codes and digits found per minute of synthesised speech.
#include <benchmark/benchmark.h>
#include <spandsp.h>

#include <vector>

#include "media/audio/dtmf_processor.h"
#include "tests/support/speech_8k.h"

namespace {

const std::vector<int16_t>& Speech() {
    static const std::vector<int16_t> speech = qztest::SynthesizeSpeech8k(qztest::TalkOffText());
    return speech;
}

// Speech when espeak-ng is there, else a digit string: frames to cycle through.
const std::vector<int16_t>& Frames() {
    static const std::vector<int16_t> frames = [] {
        if (Speech().size() >= 1600) return Speech();
        auto gen = QZAPI::QZ_DTMF_Create(8000, 16, 160);
        std::vector<int16_t> pcm(8000 * 4);
        const size_t bytes = QZAPI::QZ_DTMF_Gen_String_Tone(gen.get(), reinterpret_cast<uint8_t*>(pcm.data()),
                                                            pcm.size() * 2, "0123456789*#ABCD", 100, 100);
        pcm.resize(bytes / 2);
        return pcm;
    }();
    return frames;
}

void BM_DTMFDetect(benchmark::State& state) {
    auto detector = QZAPI::QZ_DTMF_Create(8000, 16, 160);
    const auto& pcm = Frames();
    size_t at = 0;
    for (auto _ : state) {
        if (at + 160 > pcm.size()) at = 0;
        benchmark::DoNotOptimize(QZAPI::QZ_DTMF_Detect(detector.get(), pcm.data() + at));
        at += 160;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DTMFDetect);

void BM_SpandspDTMFReference(benchmark::State& state) {
    dtmf_rx_state_t* rx = dtmf_rx_init(nullptr, nullptr, nullptr);
    const auto& pcm = Frames();
    size_t at = 0;
    for (auto _ : state) {
        if (at + 160 > pcm.size()) at = 0;
        benchmark::DoNotOptimize(dtmf_rx(rx, pcm.data() + at, 160));
        at += 160;
    }
    dtmf_rx_free(rx);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpandspDTMFReference);

// One pass over the speech; the counters are the talk-off figures.
void BM_TalkOff(benchmark::State& state) {
    const auto& speech = Speech();
    if (speech.empty()) {
        state.SkipWithError("espeak-ng or sox is not installed");
        return;
    }
    qztest::TalkOffCount count;
    for (auto _ : state) count = qztest::CountTalkOff(speech, static_cast<int32_t>(state.range(0)));
    state.counters["digits_per_min"] = count.digits / count.minutes;
    state.counters["codes_per_min"] = count.framesWithCode / count.minutes;
    state.counters["speech_min"] = count.minutes;
}
BENCHMARK(BM_TalkOff)->Arg(160)->Arg(240)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
