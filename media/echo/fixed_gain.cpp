#include "media/echo/fixed_gain.h"

#include <cmath>

namespace QZAUDIO {

namespace {
constexpr float kCeiling = 32000.0f;
}

int16_t FixedGainSample(int16_t sample, float factor) {
    const float scaled = std::trunc(static_cast<float>(sample) * factor);
    if (!(scaled <= kCeiling)) return scaled > 0.0f ? 32000 : 0;  // NaN reads as silence
    if (scaled < -kCeiling) return -32000;
    return static_cast<int16_t>(scaled);
}

std::unique_ptr<FixedGain> NewFixedGain(float factor) {
    auto gain = std::make_unique<FixedGain>();
    gain->factor = factor;
    return gain;
}

void ApplyFixedGain(const FixedGain* gain, int16_t* samples, size_t count) {
    // A factor of 1 leaves the audio as it is, full scale included.
    if (gain == nullptr || samples == nullptr || gain->factor == 1.0f) return;
    for (size_t i = 0; i < count; ++i) samples[i] = FixedGainSample(samples[i], gain->factor);
}

void FreeFixedGain(std::unique_ptr<FixedGain> gain) { gain.reset(); }

}  // namespace QZAUDIO
