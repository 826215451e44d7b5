#include "media/codec/speex_codec.h"

#include <speex/speex.h>

#include <algorithm>

namespace QZAUDIO {
namespace {

// True when the next frame starts like a narrowband frame: no wideband bit
// and a known mode (0 to 8, or the in-band requests 13 and 14). Anything
// else is refused here, as the library would refuse it only after printing
// a notice for every bad packet a peer sends.
bool LooksLikeFrame(SpeexBits* bits) {
    if (speex_bits_remaining(bits) < 5) return false;
    const unsigned head = speex_bits_peek_unsigned(bits, 5);
    const unsigned mode = head & 0x0F;
    return (head & 0x10) == 0 && (mode <= 8 || mode == 13 || mode == 14);
}

}  // namespace

SpeexCodec::~SpeexCodec() {
    if (m_encoder != nullptr) {
        speex_encoder_destroy(m_encoder);
        speex_bits_destroy(&m_enc_bits);
    }
    if (m_decoder != nullptr) {
        speex_decoder_destroy(m_decoder);
        speex_bits_destroy(&m_dec_bits);
    }
}

std::unique_ptr<SpeexCodec> SpeexCodecCreate(int complexity, int quality) {
    std::unique_ptr<SpeexCodec> c(new SpeexCodec());
    c->m_encoder = speex_encoder_init(&speex_nb_mode);
    if (c->m_encoder == nullptr) return nullptr;
    speex_bits_init(&c->m_enc_bits);
    speex_encoder_ctl(c->m_encoder, SPEEX_SET_QUALITY, &quality);
    speex_encoder_ctl(c->m_encoder, SPEEX_SET_COMPLEXITY, &complexity);
    c->m_decoder = speex_decoder_init(&speex_nb_mode);
    if (c->m_decoder == nullptr) return nullptr;
    speex_bits_init(&c->m_dec_bits);
    return c;
}

size_t SpeexEncode(SpeexCodec* c, const int16_t samples[kSpeexFrameSamples], uint8_t* out,
                   size_t out_size) {
    if (c == nullptr) return 0;
    spx_int16_t in[kSpeexFrameSamples];  // speex takes a non-const buffer
    std::copy_n(samples, kSpeexFrameSamples, in);
    speex_bits_reset(&c->m_enc_bits);
    speex_encode_int(c->m_encoder, in, &c->m_enc_bits);
    const size_t bytes = static_cast<size_t>(speex_bits_nbytes(&c->m_enc_bits));
    if (bytes > out_size) return 0;
    return static_cast<size_t>(
        speex_bits_write(&c->m_enc_bits, reinterpret_cast<char*>(out), static_cast<int>(out_size)));
}

size_t SpeexDecode(SpeexCodec* c, const uint8_t* payload, size_t n, int16_t* samples,
                   size_t max_samples) {
    if (c == nullptr || n == 0 || max_samples < kSpeexFrameSamples) return 0;
    speex_bits_read_from(&c->m_dec_bits, reinterpret_cast<const char*>(payload),
                         static_cast<int>(std::min<size_t>(n, 65535)));
    size_t produced = 0;
    while (produced + kSpeexFrameSamples <= max_samples) {
        const bool ok = LooksLikeFrame(&c->m_dec_bits) &&
                        speex_decode_int(c->m_decoder, &c->m_dec_bits, samples + produced) == 0;
        if (!ok) {
            if (produced > 0) break;
            std::fill_n(samples, kSpeexFrameSamples, 0);
            return kSpeexFrameSamples;
        }
        produced += kSpeexFrameSamples;
    }
    return produced;
}

}  // namespace QZAUDIO
