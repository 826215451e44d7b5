/*
 * Copies a received frame's bytes into 16-bit samples on the stack and passes them to DetectTones
 * with the DSP's period, or 0 when there is no DSP.
 */
#include "sip/CQZSIPToneControl.h"

#include <cstring>

#include "media/audio/tone_level.h"
#include "media/dsp/CQZDSP.h"

namespace QZSIPAPI {

namespace {

constexpr int32_t kSampleRate = 8000;
constexpr int32_t kMaxFrameBytes = 2048;

} // namespace

void CQZSIPToneControl::OnInputFrame(uint16_t /*sequence*/, uint32_t /*timestamp*/,
                                     const uint8_t* data, int32_t bytes) {
    // The upper bound keeps the memcpy inside samples: 2048 bytes fill its 1024 entries exactly. A
    // single byte holds no whole sample.
    if (!IsEnabled() || data == nullptr || bytes < 2 || bytes > kMaxFrameBytes) {
        return;
    }
    QZAPI::CQZDSP* dsp = GetDSP();
    const int32_t periodMs = dsp != nullptr ? dsp->GetPeriod() : 0;
    // The frame bytes carry 16-bit linear samples with no alignment promise.
    int16_t samples[kMaxFrameBytes / 2];
    // An odd last byte is dropped: 321 bytes give 160 samples.
    const int32_t count = bytes / 2;
    std::memcpy(samples, data, static_cast<size_t>(count) * 2);
    DetectTones(samples, count, kSampleRate, periodMs);
}

float CQZSIPToneControl::ToneLevel(const int16_t* samples, int32_t count, float frequency,
                                  int32_t sampleRate) {
    return QZAPI::ToneLevel(samples, count, frequency, sampleRate);
}

} // namespace QZSIPAPI
