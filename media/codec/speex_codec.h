#pragma once
// Speex narrow band at 8000 Hz: one object codes both directions of a call.
#include <cstddef>
#include <cstdint>
#include <memory>

#include <speex/speex_bits.h>

#include "media/codec/QZCodecObject.h"

namespace QZAUDIO {

constexpr int kSpeexFrameSamples = 160;

class SpeexCodec : public QZCodecObject {
public:
    ~SpeexCodec() override;

private:
    friend std::unique_ptr<SpeexCodec> SpeexCodecCreate(int complexity, int quality);
    friend size_t SpeexEncode(SpeexCodec*, const int16_t*, uint8_t*, size_t);
    friend size_t SpeexDecode(SpeexCodec*, const uint8_t*, size_t, int16_t*, size_t);
    SpeexCodec() = default;

    SpeexBits m_enc_bits{};
    void* m_encoder = nullptr;
    SpeexBits m_dec_bits{};
    void* m_decoder = nullptr;
};

// Null when a speex state cannot be made.
std::unique_ptr<SpeexCodec> SpeexCodecCreate(int complexity, int quality);

// Encodes 160 samples into one frame; returns its bytes, 0 when it does not
// fit the output or the codec is null.
size_t SpeexEncode(SpeexCodec* c, const int16_t samples[kSpeexFrameSamples], uint8_t* out,
                   size_t out_size);

// Decodes every frame of one payload, as many as fit; returns the samples.
// A payload whose first frame cannot be decoded gives one frame of silence.
size_t SpeexDecode(SpeexCodec* c, const uint8_t* payload, size_t n, int16_t* samples,
                   size_t max_samples);

}  // namespace QZAUDIO
