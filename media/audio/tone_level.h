#pragma once
// The level of one frequency in a frame of 16-bit samples, for the tone
// control: a Goertzel magnitude over at most 1024 samples scaled to 1/32767,
// so a clean tone gives the same value whatever its phase in the frame.
#include <cstdint>

namespace QZAPI {

float ToneLevel(const int16_t* samples, int32_t count, float frequency, int32_t sampleRate);

}  // namespace QZAPI
