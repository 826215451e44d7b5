/*
 * Scales a frame in place, sample by sample; G.711 bytes are decoded, scaled and encoded again, so
 * the frame's length never changes.
 */
#include "sip/QZFrameGain.h"

#include <cmath>
#include <cstring>

#include "media/codec/QZMediaFormat.h"
#include "media/codec/g711.h"
#include "media/echo/fixed_gain.h"

namespace QZSIPAPI {

namespace {

// The channel volume rule: truncated, clipped to -32000..32000.
int16_t Scale(int16_t sample, float gain) { return QZAUDIO::FixedGainSample(sample, gain); }

} // namespace

void ApplyFrameGain(int32_t format, uint8_t* frame, size_t bytes, float gain) {
    // A NaN or infinite gain also leaves the frame as it was.
    if (frame == nullptr || gain == 1.0f || !std::isfinite(gain)) {
        return;
    }
    switch (format) {
    case QZAPI::QZ_AUDIO_PCM16:
    case QZAPI::QZ_AUDIO_LINEAR16:
        // Comparing i + 1 skips an odd last byte (5 bytes scale the samples at 0 and 2) and copes
        // with 0 bytes, where an unsigned bytes - 1 would wrap.
        for (size_t i = 0; i + 1 < bytes; i += 2) {
            int16_t sample;
            // The frame is a byte pointer that may not be aligned for int16_t, hence the copies.
            std::memcpy(&sample, frame + i, sizeof sample);
            sample = Scale(sample, gain);
            std::memcpy(frame + i, &sample, sizeof sample);
        }
        break;
    case QZAPI::QZ_AUDIO_MULAW:
        for (size_t i = 0; i < bytes; ++i) {
            frame[i] = QZAUDIO::LinearToUlaw(Scale(QZAUDIO::UlawToLinear(frame[i]), gain));
        }
        break;
    case QZAPI::QZ_AUDIO_ALAW:
        for (size_t i = 0; i < bytes; ++i) {
            frame[i] = QZAUDIO::LinearToAlaw(Scale(QZAUDIO::AlawToLinear(frame[i]), gain));
        }
        break;
    default: break;
    }
}

} // namespace QZSIPAPI
