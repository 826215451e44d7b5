// Frames per second of every built codec, encode and decode, 20 ms frames
// of 16-bit linear audio through TranscodeToRTP / TranscodeFromRTP. The
// reference rows run the same work straight on the libraries (spandsp's
// G.711, libgsm) in the same process, to show what the adapters add.
#include <benchmark/benchmark.h>
#include <gsm.h>
#include <spandsp.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "media/codec/transcode.h"

using namespace QZAPI;

namespace {

struct Codec {
    const char* name;
    int32_t pt;
    const char* text;
};

// Static payload types are given by number alone; the dynamic ones, 96 and up, need the encoding
// name and clock rate. A codec that ParseMediaFormat refuses shows up as a skipped row.
const Codec kCodecs[] = {
    {"PCMU", 0, "0"},
    {"PCMA", 8, "8"},
    {"G726-16", 96, "G726-16/8000"},
    {"G726-32", 98, "G726-32/8000"},
    {"G726-40", 99, "G726-40/8000"},
    {"GSM", 3, "3"},
    {"G729", 18, "18"},
    {"speex-q8c3", 102, "speex/8000"},
    {"AMR-12.2", 105, "AMR/8000"},
};

// One second at 8 kHz: a 220 Hz tone whose level swings three times a second, plus a steady 1250
// Hz tone. The sum stays within 6000 + 2000 = 8000, so it never overflows 16 bits.
std::vector<int16_t> Speechish() {
    std::vector<int16_t> s(8000);
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = i / 8000.0;
        s[i] = static_cast<int16_t>(6000 * std::sin(2 * M_PI * 220 * t) * (0.4 + 0.6 * std::sin(2 * M_PI * 3 * t)) +
                                    2000 * std::sin(2 * M_PI * 1250 * t));
    }
    return s;
}

// AMR mode 7 is 12.2 kbit/s, matching the table's AMR-12.2 row.
QZCodecSettings Settings() {
    QZCodecSettings s;
    s.amr_mode = 7;
    return s;
}

void Encode(benchmark::State& state, const Codec& c) {
    QZMediaFormat f;
    if (!ParseMediaFormat(c.pt, c.text, &f)) {
        state.SkipWithError("codec not built");
        return;
    }
    // One encoder serves the whole run, so a codec with memory carries its state from frame to
    // frame as in a real stream.
    auto enc = CreateCodecObject(f, true, Settings());
    const auto pcm = Speechish();
    uint8_t out[512];
    size_t at = 0;
    for (auto _ : state) {
        // 320 bytes are 160 samples, 20 ms at 8 kHz.
        const size_t n = TranscodeToRTP(QZ_AUDIO_LINEAR16, reinterpret_cast<const uint8_t*>(&pcm[at]), 320, f,
                                        enc.get(), out, sizeof out);
        benchmark::DoNotOptimize(n);
        // Wraps at 7840: the offsets run 0, 160, ... 7680 and then return to 0, so a frame never
        // reads past the 8000 samples.
        at = (at + 160) % (pcm.size() - 160);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["frames/s"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}

void Decode(benchmark::State& state, const Codec& c) {
    QZMediaFormat f;
    if (!ParseMediaFormat(c.pt, c.text, &f)) {
        state.SkipWithError("codec not built");
        return;
    }
    auto enc = CreateCodecObject(f, true, Settings());
    auto dec = CreateCodecObject(f, false, Settings());
    const auto pcm = Speechish();
    std::vector<std::vector<uint8_t>> payloads;
    // The 50 frames are encoded ahead of the timed loop, so that only decoding is measured.
    for (size_t at = 0; at + 160 <= pcm.size(); at += 160) {
        uint8_t out[512];
        const size_t n = TranscodeToRTP(QZ_AUDIO_LINEAR16, reinterpret_cast<const uint8_t*>(&pcm[at]), 320, f,
                                        enc.get(), out, sizeof out);
        // Each payload keeps the length the encoder returned, since codecs differ in bytes per
        // frame.
        payloads.emplace_back(out, out + n);
    }
    uint8_t frame[640];
    size_t i = 0;
    for (auto _ : state) {
        const auto& p = payloads[i];
        benchmark::DoNotOptimize(
            TranscodeFromRTP(f, dec.get(), p.data(), p.size(), QZ_AUDIO_LINEAR16, frame, sizeof frame));
        // Replays the payloads in the order they were encoded, which a decoder with memory relies
        // on; only the wrap from the last to the first breaks the sequence.
        i = (i + 1) % payloads.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["frames/s"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}

void ReferenceSpandspUlawEncode(benchmark::State& state) {
    const auto pcm = Speechish();
    uint8_t out[160];
    for (auto _ : state) {
        // G.711 codes each sample by itself, so repeating the same frame costs the same as walking
        // through the signal.
        for (int i = 0; i < 160; ++i) out[i] = linear_to_ulaw(pcm[i]);
        benchmark::DoNotOptimize(out);
    }
    state.counters["frames/s"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(ReferenceSpandspUlawEncode)->Name("Reference/spandsp/PCMU/enc");

void ReferenceLibgsmEncode(benchmark::State& state) {
    // Not const, because gsm_encode takes a pointer to non-const samples. It reads 160 of them and
    // writes a 33-byte frame.
    auto pcm = Speechish();
    gsm g = gsm_create();
    gsm_byte out[33];
    for (auto _ : state) {
        gsm_encode(g, pcm.data(), out);
        benchmark::DoNotOptimize(out);
    }
    gsm_destroy(g);
    state.counters["frames/s"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(ReferenceLibgsmEncode)->Name("Reference/libgsm/GSM/enc");

// Runs during static initialization, so the rows are registered before main starts the benchmarks.
const int kRegistered = [] {
    for (const Codec& c : kCodecs) {
        // Capturing c by reference is sound because it refers to an element of kCodecs, which
        // outlives the loop and lasts until the benchmarks run.
        benchmark::RegisterBenchmark((std::string("Codec/") + c.name + "/enc").c_str(),
                                     [&c](benchmark::State& s) { Encode(s, c); });
        benchmark::RegisterBenchmark((std::string("Codec/") + c.name + "/dec").c_str(),
                                     [&c](benchmark::State& s) { Decode(s, c); });
    }
    return 0;
}();

}  // namespace

BENCHMARK_MAIN();
