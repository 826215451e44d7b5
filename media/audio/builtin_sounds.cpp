/*
 * Synthesizes telephone sounds and keeps each as a complete WAV image in memory. Key tones come
 * from the DTMF generator, the ring and busy cadences from summed sines, and both end in WavImage,
 * which puts the header in front of the samples. The images live in function-local statics: the
 * first call pays for building them, concurrent first calls wait for it, and the returned pointers
 * and references stay valid until the program's static data is destroyed.
 */
#include "media/audio/builtin_sounds.h"

#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "media/audio/dtmf_processor.h"
#include "media/audio/wav_header.h"

namespace QZAPI {
namespace {

// The position of a key here is also the index of its image in KeyToneImage.
constexpr char kKeys[] = "0123456789*#";
constexpr int32_t kKeyToneMs = 300;
constexpr int32_t kKeyGapMs = 80;

// A PCM WAV image around the samples.
std::vector<uint8_t> WavImage(uint32_t rate, uint16_t bits, const std::vector<uint8_t>& samples) {
    QZWaveFormat format;
    format.samplesPerSec = rate;
    format.bitsPerSample = bits;
    format.blockAlign = static_cast<uint16_t>(bits / 8);
    format.avgBytesPerSec = rate * format.blockAlign;
    std::vector<uint8_t> image(kWavePCMHeaderBytes + samples.size());
    BuildWavHeader(format, image.data());
    const auto dataBytes = static_cast<uint32_t>(samples.size());
    // The sizes are filled in after the header is built. The RIFF size leaves out its own first 8
    // bytes, and the header's last 4 bytes hold the data size.
    PutLE32(image.data() + 4, static_cast<uint32_t>(kWavePCMHeaderBytes - 8) + dataBytes);
    PutLE32(image.data() + kWavePCMHeaderBytes - 4, dataBytes);
    std::memcpy(image.data() + kWavePCMHeaderBytes, samples.data(), samples.size());
    return image;
}

std::vector<uint8_t> KeyImage(char key) {
    const auto processor = QZ_DTMF_Create(8000, 16, 160);
    // Room for the tone and its gap: 8000 * 2 * 380 / 1000 = 6080 bytes. The resize below then
    // keeps just what the generator reports as written.
    std::vector<uint8_t> samples(8000 * 2 * (kKeyToneMs + kKeyGapMs) / 1000);
    const char digit[2] = {key, '\0'};
    samples.resize(QZ_DTMF_Gen_String_Tone(processor.get(), samples.data(), samples.size(), digit,
                                           kKeyToneMs, kKeyGapMs));
    return WavImage(8000, 16, samples);
}

// One stretch of a cadence: the frequencies sounding (none: silence).
struct Stretch {
    int32_t ms;
    std::initializer_list<double> hz;
};

// The cadence at rate as 8-bit unsigned or 16-bit signed samples; each
// tone at half scale, shared between its frequencies.
std::vector<uint8_t> Cadence(uint32_t rate, uint16_t bits, std::initializer_list<Stretch> parts) {
    std::vector<uint8_t> samples;
    const double scale = bits == 8 ? 63.0 : 16383.0;
    for (const Stretch& part : parts) {
        const auto n = static_cast<int64_t>(part.ms) * rate / 1000;
        for (int64_t i = 0; i < n; ++i) {
            double value = 0.0;
            // The sample index restarts with each stretch, so every tone begins at phase zero.
            for (double hz : part.hz)
                value += std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate);
            // Dividing by the number of frequencies keeps the sum within scale: two sines peaking
            // together give 2 / 2 * 63 = 63. Silence must skip this, as 0 / 0 would give NaN.
            if (part.hz.size() > 0)
                value = value / static_cast<double>(part.hz.size()) * scale;
            // 8-bit WAV samples are unsigned around 128, so silence is 128 and tones stay within
            // 65 to 191.
            if (bits == 8) {
                samples.push_back(static_cast<uint8_t>(128 + std::lround(value)));
            } else {
                // Going through uint16_t keeps the two's complement bits, stored low byte first:
                // -2 becomes 0xFE, 0xFF.
                const auto sample = static_cast<uint16_t>(static_cast<int16_t>(std::lround(value)));
                samples.push_back(static_cast<uint8_t>(sample));
                samples.push_back(static_cast<uint8_t>(sample >> 8));
            }
        }
    }
    return WavImage(rate, bits, samples);
}

} // namespace

const std::vector<uint8_t>* KeyToneImage(char key) {
    static const std::array<std::vector<uint8_t>, sizeof kKeys - 1> images = [] {
        std::array<std::vector<uint8_t>, sizeof kKeys - 1> made;
        for (size_t i = 0; i < made.size(); ++i)
            made[i] = KeyImage(kKeys[i]);
        return made;
    }();
    // strchr also finds the terminating zero, so '\0' is ruled out first; it would otherwise give
    // index 12, one past the last image.
    const char* found = key != '\0' ? std::strchr(kKeys, key) : nullptr;
    return found != nullptr ? &images[static_cast<size_t>(found - kKeys)] : nullptr;
}

// The first call builds all three images, whichever sound is asked for. A value outside the enum
// gets the busy tone.
const std::vector<uint8_t>& BuiltinSoundImage(BuiltinSound sound) {
    // Ring-back: 440 + 480 Hz for 2 s, then 3.2 s of silence.
    static const std::vector<uint8_t> localRing =
        Cadence(16000, 8, {{2000, {440.0, 480.0}}, {3200, {}}});
    // Ring: two 400 ms bursts of 400 + 450 Hz, 200 ms apart, then silence.
    static const std::vector<uint8_t> remoteRing = Cadence(
        16000, 8, {{400, {400.0, 450.0}}, {200, {}}, {400, {400.0, 450.0}}, {4000, {}}});
    // Busy: 480 + 620 Hz, 500 ms on and off, twice, and a short pause.
    static const std::vector<uint8_t> busy = Cadence(
        44100, 16,
        {{500, {480.0, 620.0}}, {500, {}}, {500, {480.0, 620.0}}, {500, {}}, {100, {}}});
    switch (sound) {
    case BuiltinSound::kLocalRing: return localRing;
    case BuiltinSound::kRemoteRing: return remoteRing;
    case BuiltinSound::kBusy: break;
    }
    return busy;
}

} // namespace QZAPI
