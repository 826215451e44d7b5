#pragma once
// A fixed gain on 16-bit linear samples: the channel volume of received and
// sent audio. Samples are truncated toward zero and clipped to -32000..32000,
// so an amplified signal keeps a little headroom below full scale.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace QZAUDIO {

struct FixedGain {
    float factor = 1.0f;
};

std::unique_ptr<FixedGain> NewFixedGain(float factor);
// Null gain: the samples stay as they are.
void ApplyFixedGain(const FixedGain* gain, int16_t* samples, size_t count);
void FreeFixedGain(std::unique_ptr<FixedGain> gain);

// One sample through a factor, by the same rule.
int16_t FixedGainSample(int16_t sample, float factor);

}  // namespace QZAUDIO
