/*
 * Wraps a libgsm state as a codec object and converts single frames of 160 samples to and from 33
 * bytes. The mu-law and A-law forms go through linear samples and the two linear functions, so the
 * handling of bad frames sits in one place. The state carries over between frames, so a stream's
 * frames must use one object in order.
 */
#include "media/codec/gsm_codec.h"

#include <gsm.h>

#include <algorithm>

#include "media/codec/g711.h"

namespace QZAUDIO {

GsmCoder::~GsmCoder() { gsm_destroy(m_state); }

// The new object owns the libgsm state, and its destructor releases it.
std::unique_ptr<GsmCoder> GsmCoderCreate() {
    gsm s = gsm_create();
    if (s == nullptr) return nullptr;
    return std::unique_ptr<GsmCoder>(new GsmCoder(s));
}

int GsmEncode(GsmCoder* c, const int16_t samples[kGsmFrameSamples], uint8_t frame[kGsmFrameBytes]) {
    if (c == nullptr) return 0;
    gsm_signal in[kGsmFrameSamples];  // libgsm takes a non-const buffer
    std::copy_n(samples, kGsmFrameSamples, in);
    gsm_encode(c->state(), in, frame);
    return kGsmFrameBytes;
}

int GsmEncodeUlaw(GsmCoder* c, const uint8_t ulaw[kGsmFrameSamples], uint8_t frame[kGsmFrameBytes]) {
    if (c == nullptr) return 0;
    int16_t pcm[kGsmFrameSamples];
    UlawToLinear(ulaw, kGsmFrameSamples, pcm);
    return GsmEncode(c, pcm, frame);
}

int GsmEncodeAlaw(GsmCoder* c, const uint8_t alaw[kGsmFrameSamples], uint8_t frame[kGsmFrameBytes]) {
    if (c == nullptr) return 0;
    int16_t pcm[kGsmFrameSamples];
    AlawToLinear(alaw, kGsmFrameSamples, pcm);
    return GsmEncode(c, pcm, frame);
}

int GsmDecode(GsmCoder* c, const uint8_t frame[kGsmFrameBytes], int16_t samples[kGsmFrameSamples]) {
    if (c == nullptr) return 0;
    gsm_byte in[kGsmFrameBytes];
    std::copy_n(frame, kGsmFrameBytes, in);
    gsm_signal out[kGsmFrameSamples];
    // libgsm rejects a frame whose leading signature is wrong. Such a frame becomes 160 zero
    // samples and still counts as decoded, so the stream keeps its timing.
    if (gsm_decode(c->state(), in, out) < 0) std::fill_n(out, kGsmFrameSamples, 0);
    std::copy_n(out, kGsmFrameSamples, samples);
    return kGsmFrameSamples;
}

int GsmDecodeUlaw(GsmCoder* c, const uint8_t frame[kGsmFrameBytes], uint8_t ulaw[kGsmFrameSamples]) {
    int16_t pcm[kGsmFrameSamples];
    // Zero means a null coder only, and ulaw is then left unwritten; a rejected frame arrives here
    // as silence and is written as 0xFF bytes.
    if (GsmDecode(c, frame, pcm) == 0) return 0;
    LinearToUlaw(pcm, kGsmFrameSamples, ulaw);
    return kGsmFrameSamples;
}

// Silence from a rejected frame comes out as 0xD5, the A-law code for a zero sample.
int GsmDecodeAlaw(GsmCoder* c, const uint8_t frame[kGsmFrameBytes], uint8_t alaw[kGsmFrameSamples]) {
    int16_t pcm[kGsmFrameSamples];
    if (GsmDecode(c, frame, pcm) == 0) return 0;
    LinearToAlaw(pcm, kGsmFrameSamples, alaw);
    return kGsmFrameSamples;
}

}  // namespace QZAUDIO
