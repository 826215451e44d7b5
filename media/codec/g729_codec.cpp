#include "media/codec/g729_codec.h"

extern "C" {  // the bcg729 headers declare C functions without saying so
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}

namespace QZAUDIO {

G729Encoder::~G729Encoder() { closeBcg729EncoderChannel(m_ctx); }
G729Decoder::~G729Decoder() { closeBcg729DecoderChannel(m_ctx); }

std::unique_ptr<G729Encoder> G729EncoderCreate(bool vad) {
    auto* ctx = initBcg729EncoderChannel(vad ? 1 : 0);
    if (ctx == nullptr) return nullptr;
    return std::unique_ptr<G729Encoder>(new G729Encoder(ctx));
}

std::unique_ptr<G729Decoder> G729DecoderCreate() {
    auto* ctx = initBcg729DecoderChannel();
    if (ctx == nullptr) return nullptr;
    return std::unique_ptr<G729Decoder>(new G729Decoder(ctx));
}

int G729Encode(G729Encoder* e, const int16_t samples[kG729FrameSamples], uint8_t frame[kG729FrameBytes]) {
    if (e == nullptr) return 0;
    uint8_t len = 0;
    bcg729Encoder(e->context(), samples, frame, &len);
    // Under voice activity detection a SID frame (2 bytes) or nothing comes
    // out for silence; only whole speech frames are sent.
    return len == kG729FrameBytes ? kG729FrameBytes : 0;
}

int G729Decode(G729Decoder* d, const uint8_t frame[kG729FrameBytes], int16_t samples[kG729FrameSamples]) {
    if (d == nullptr) return 0;
    bcg729Decoder(d->context(), frame, kG729FrameBytes, 0, 0, 0, samples);
    return kG729FrameSamples;
}

}  // namespace QZAUDIO
