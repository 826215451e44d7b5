#include "media/audio/tone_level.h"

#include <cmath>

namespace QZAPI {

float ToneLevel(const int16_t* samples, int32_t count, float frequency, int32_t sampleRate) {
    if (samples == nullptr || count <= 0 || sampleRate <= 0) return 0.0f;
    if (count > 1024) count = 1024;
    const float c = 2.0f * std::cos(2.0f * static_cast<float>(M_PI) * frequency / static_cast<float>(sampleRate));
    float s1 = 0.0f, s2 = 0.0f;
    for (int32_t n = 0; n < count; ++n) {
        const float s = c * s1 - s2 + static_cast<float>(samples[n]) / 32767.0f;
        s2 = s1;
        s1 = s;
    }
    // |s1 - e^(-jw) s2|: the magnitude of the frequency's bin, free of the
    // tone's phase (a real exponential there would swing with it).
    const float power = s1 * s1 + s2 * s2 - c * s1 * s2;
    return power > 0.0f ? std::sqrt(power) : 0.0f;
}

}  // namespace QZAPI
