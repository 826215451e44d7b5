/*
 * Sorts format codes into kinds and lets the kind decide both the frame size and the conversion
 * path. Each path checks the output room before its first write, so a refused conversion leaves
 * the buffer untouched.
 */
#include "media/dsp/audio_frame.h"

#include <cstring>

#include "media/codec/QZMediaFormat.h"
#include "media/codec/g711.h"

namespace QZAPI {
namespace {

enum class Kind { Ulaw, Alaw, Linear, Other };

Kind KindOf(int32_t code) {
    switch (code) {
        case QZ_AUDIO_MULAW: return Kind::Ulaw;
        case QZ_AUDIO_ALAW: return Kind::Alaw;
        case QZ_AUDIO_PCM16:
        case QZ_AUDIO_LINEAR16: return Kind::Linear;
        default: return Kind::Other;
    }
}

}  // namespace

// A 20 ms frame is 160 bytes in G.711 and 320 in linear.
size_t FrameBytes(int32_t period_ms, int32_t format_code) {
    if (period_ms <= 0) return 0;
    switch (KindOf(format_code)) {
        case Kind::Ulaw:
        case Kind::Alaw: return static_cast<size_t>(period_ms) * 8;
        case Kind::Linear: return static_cast<size_t>(period_ms) * 16;
        default: return 0;
    }
}

size_t ConvertAudioFrame(int32_t from_code, const uint8_t* data, size_t n, int32_t to_code,
                         uint8_t* buffer, size_t buffer_bytes) {
    const Kind from = KindOf(from_code);
    const Kind to = KindOf(to_code);
    if (data == nullptr || buffer == nullptr || from == Kind::Other || to == Kind::Other) return 0;
    // Both linear codes share a kind, so going from one to the other is a plain copy; the two
    // buffers must not overlap.
    if (from == to) {
        if (n > buffer_bytes) return 0;
        std::memcpy(buffer, data, n);
        return n;
    }
    if (from != Kind::Linear && to != Kind::Linear) {  // between the two G.711 laws
        if (n > buffer_bytes) return 0;
        from == Kind::Ulaw ? QZAUDIO::UlawToAlaw(data, n, buffer) : QZAUDIO::AlawToUlaw(data, n, buffer);
        return n;
    }
    if (to == Kind::Linear) {  // decode: 2n bytes
        if (2 * n > buffer_bytes) return 0;
        for (size_t i = 0; i < n; ++i) {
            const int16_t s = from == Kind::Ulaw ? QZAUDIO::UlawToLinear(data[i]) : QZAUDIO::AlawToLinear(data[i]);
            // memcpy because a byte buffer need not be aligned for int16_t; samples stay in the
            // host's byte order.
            std::memcpy(buffer + 2 * i, &s, 2);
        }
        return 2 * n;
    }
    // An odd last byte is dropped: 321 bytes give 160 samples.
    const size_t samples = n / 2;  // encode: n/2 bytes
    if (samples > buffer_bytes) return 0;
    for (size_t i = 0; i < samples; ++i) {
        int16_t s;
        std::memcpy(&s, data + 2 * i, 2);
        buffer[i] = to == Kind::Ulaw ? QZAUDIO::LinearToUlaw(s) : QZAUDIO::LinearToAlaw(s);
    }
    return samples;
}

}  // namespace QZAPI
