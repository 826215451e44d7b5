#include "media/codec/ilbc_codec.h"

#if defined(QZ_HAVE_ILBC)
#include <ilbc.h>
#endif

namespace QZAUDIO {

#if defined(QZ_HAVE_ILBC)

IlbcCodec::~IlbcCodec() {
    if (m_encoder != nullptr) WebRtcIlbcfix_EncoderFree(static_cast<IlbcEncoderInstance*>(m_encoder));
    if (m_decoder != nullptr) WebRtcIlbcfix_DecoderFree(static_cast<IlbcDecoderInstance*>(m_decoder));
}

std::unique_ptr<IlbcCodec> IlbcCodecCreate(int frame_ms) {
    std::unique_ptr<IlbcCodec> c(new IlbcCodec());
    c->m_frame_ms = frame_ms == 20 ? 20 : 30;
    IlbcEncoderInstance* enc = nullptr;
    IlbcDecoderInstance* dec = nullptr;
    if (WebRtcIlbcfix_EncoderCreate(&enc) != 0) return nullptr;
    // Each state is stored as soon as it exists, so an early return lets the destructor free
    // whatever was made so far.
    c->m_encoder = enc;
    if (WebRtcIlbcfix_DecoderCreate(&dec) != 0) return nullptr;
    c->m_decoder = dec;
    WebRtcIlbcfix_EncoderInit(enc, static_cast<int16_t>(c->m_frame_ms));
    WebRtcIlbcfix_DecoderInit(dec, static_cast<int16_t>(c->m_frame_ms));  // enhancer on
    return c;
}

size_t IlbcEncode(IlbcCodec* c, const int16_t* samples, uint8_t* out, size_t out_size) {
    if (c == nullptr || out_size < c->frame_bytes()) return 0;
    const int r = WebRtcIlbcfix_Encode(static_cast<IlbcEncoderInstance*>(c->m_encoder), samples,
                                       c->frame_samples(), out);
    return r > 0 ? static_cast<size_t>(r) : 0;
}

size_t IlbcDecode(IlbcCodec* c, const uint8_t* payload, size_t n, int16_t* samples,
                  size_t max_samples) {
    if (c == nullptr || max_samples < c->frame_samples()) return 0;
    auto* dec = static_cast<IlbcDecoderInstance*>(c->m_decoder);
    // Division drops a trailing partial frame: in 30 ms mode 120 bytes give 120 / 50 = 2 frames
    // and the last 20 bytes are ignored.
    const size_t whole = payload == nullptr ? 0 : n / c->frame_bytes();
    if (whole == 0) {
        WebRtcIlbcfix_DecodePlc(dec, samples, 1);
        return c->frame_samples();
    }
    size_t produced = 0;
    for (size_t i = 0; i < whole && produced + c->frame_samples() <= max_samples; ++i) {
        int16_t speech_type = 0;
        const int r = WebRtcIlbcfix_Decode(dec, payload + i * c->frame_bytes(), c->frame_bytes(),
                                           samples + produced, &speech_type);
        // A refused frame is concealed in its own place, so the frames after it keep their
        // position in time.
        if (r <= 0) WebRtcIlbcfix_DecodePlc(dec, samples + produced, 1);
        produced += c->frame_samples();
    }
    return produced;
}

#else  // no iLBC coder in this build

IlbcCodec::~IlbcCodec() = default;
std::unique_ptr<IlbcCodec> IlbcCodecCreate(int) { return nullptr; }
size_t IlbcEncode(IlbcCodec*, const int16_t*, uint8_t*, size_t) { return 0; }
size_t IlbcDecode(IlbcCodec*, const uint8_t*, size_t, int16_t*, size_t) { return 0; }

#endif

}  // namespace QZAUDIO
