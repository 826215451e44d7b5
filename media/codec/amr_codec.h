#pragma once
// AMR narrow band through opencore-amr, framed as RTP payloads of RFC 4867
// (one codec mode request, a table of contents, the speech bits), either
// bandwidth-efficient (the RFC's default) or octet-aligned.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "media/codec/QZCodecObject.h"

namespace QZAUDIO {

constexpr int kAmrFrameSamples = 160;
constexpr size_t kAmrMaxPayload = 33;  // CMR, TOC and a 12.2 kbit/s frame

// Encoder and decoder of one call: one object serves both directions.
class AmrCodec : public QZCodecObject {
public:
    ~AmrCodec() override;

private:
    friend std::unique_ptr<AmrCodec> AmrCodecCreate();
    friend bool AmrSetDtx(AmrCodec*, bool);
    friend void AmrSetEncoderMode(AmrCodec*, int);
    friend void AmrSetDecoderMode(AmrCodec*, int);
    friend size_t AmrEncode(AmrCodec*, const int16_t*, bool, uint8_t*, size_t);
    friend size_t AmrDecode(AmrCodec*, const uint8_t*, size_t, bool, int16_t*, size_t);
    AmrCodec() = default;

    void* m_encoder = nullptr;
    bool m_dtx = false;
    int m_encoder_mode = 0;  // 0..7: 4.75 to 12.2 kbit/s
    int m_last_mode = 0;     // frame type of the last encoded frame
    void* m_decoder = nullptr;
    int m_decoder_mode = 0;  // mode of the last received speech frame
};

// Null when a library state cannot be made.
std::unique_ptr<AmrCodec> AmrCodecCreate();

// Switches discontinuous transmission; the encoder is made anew, so its
// state restarts. False when the new encoder cannot be made.
bool AmrSetDtx(AmrCodec* c, bool on);
// Modes outside 0..7 are clamped.
void AmrSetEncoderMode(AmrCodec* c, int mode);
void AmrSetDecoderMode(AmrCodec* c, int mode);

// Encodes 160 samples into one RTP payload; returns its bytes or 0.
size_t AmrEncode(AmrCodec* c, const int16_t samples[kAmrFrameSamples], bool octet_align,
                 uint8_t* out, size_t out_size);

// Decodes every frame of one RTP payload, as many as fit, 160 samples each.
// A frame whose bits are missing or whose type is unknown is concealed; a
// payload without a readable frame gives one concealed frame.
size_t AmrDecode(AmrCodec* c, const uint8_t* payload, size_t n, bool octet_align,
                 int16_t* samples, size_t max_samples);

}  // namespace QZAUDIO
