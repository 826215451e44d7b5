#include "media/codec/transcode.h"

#include <algorithm>
#include <cstring>

#include "media/codec/amr_codec.h"
#include "media/codec/g711.h"
#include "media/codec/g726_codec.h"
#include "media/codec/g729_codec.h"
#include "media/codec/gsm_codec.h"
#include "media/codec/ilbc_codec.h"
#include "media/codec/speex_codec.h"

namespace QZAPI {
namespace {

using namespace QZAUDIO;

constexpr size_t kMaxSamples = 4096;  // 512 ms at 8000 Hz

bool IsLinear(int32_t f) { return f == QZ_AUDIO_PCM16 || f == QZ_AUDIO_LINEAR16; }
bool IsG711(int32_t f) { return f == QZ_AUDIO_MULAW || f == QZ_AUDIO_ALAW; }

// Samples of local audio that fit in `bytes`; 0 for a non-sample format.
size_t SamplesIn(int32_t local, size_t bytes) {
    if (IsLinear(local)) return bytes / 2;
    if (IsG711(local)) return bytes;
    return 0;
}

// Writes k samples in the local format; 0 when they do not fit.
size_t Emit(const int16_t* pcm, size_t k, int32_t local, uint8_t* out, size_t out_size) {
    if (k == 0 || SamplesIn(local, out_size) < k) return 0;
    if (IsLinear(local)) {
        std::memcpy(out, pcm, k * 2);
        return k * 2;
    }
    if (local == QZ_AUDIO_MULAW)
        LinearToUlaw(pcm, k, out);
    else
        LinearToAlaw(pcm, k, out);
    return k;
}

// Reads the local frame as samples; returns their count (0: not a sample
// format, or more than kMaxSamples).
size_t Samples(int32_t local, const uint8_t* frame, size_t n, int16_t* pcm) {
    const size_t k = SamplesIn(local, n);
    if (k > kMaxSamples) return 0;
    if (IsLinear(local))
        std::memcpy(pcm, frame, k * 2);
    else if (local == QZ_AUDIO_MULAW)
        UlawToLinear(frame, k, pcm);
    else if (local == QZ_AUDIO_ALAW)
        AlawToLinear(frame, k, pcm);
    return k;
}

int32_t RawG726Code(uint8_t codec_id) { return QZ_AUDIO_G726_16 + (codec_id - QZ_CODEC_G726_16); }
int32_t G726Rate(uint8_t codec_id) { return 16000 + 8000 * (codec_id - QZ_CODEC_G726_16); }
bool IsG726(int32_t codec) { return codec >= QZ_CODEC_G726_16 && codec <= QZ_CODEC_G726_40; }

size_t CopyInto(const uint8_t* in, size_t n, uint8_t* out, size_t out_size) {
    if (n == 0 || n > out_size) return 0;
    std::memcpy(out, in, n);
    return n;
}

// G.711 payload to local audio, including the local GSM format.
size_t FromG711(bool ulaw, QZCodecObject* obj, const uint8_t* p, size_t n, int32_t local,
                uint8_t* out, size_t out_size) {
    const int32_t own = ulaw ? QZ_AUDIO_MULAW : QZ_AUDIO_ALAW;
    if (local == own) return CopyInto(p, n, out, out_size);
    if (IsG711(local)) {
        if (n > out_size) return 0;
        ulaw ? UlawToAlaw(p, n, out) : AlawToUlaw(p, n, out);
        return n;
    }
    if (IsLinear(local)) {
        if (n == 0 || n * 2 > out_size) return 0;
        int16_t pcm[kMaxSamples];
        for (size_t done = 0; done < n;) {
            const size_t k = std::min(kMaxSamples, n - done);
            ulaw ? UlawToLinear(p + done, k, pcm) : AlawToLinear(p + done, k, pcm);
            std::memcpy(out + done * 2, pcm, k * 2);
            done += k;
        }
        return n * 2;
    }
    if (local == QZ_AUDIO_GSM && n == kGsmFrameSamples && out_size >= kGsmFrameBytes) {
        auto* gsm = dynamic_cast<GsmCoder*>(obj);
        return ulaw ? GsmEncodeUlaw(gsm, p, out) : GsmEncodeAlaw(gsm, p, out);
    }
    return 0;
}

// Decodes a payload of a coded format into samples, at most max_samples.
size_t DecodeSamples(int32_t codec, QZCodecObject* obj, const uint8_t* p, size_t n,
                     const QZMediaFormat& f, int16_t* pcm, size_t max_samples) {
    switch (codec) {
        case QZ_PT_GSM: {
            auto* gsm = dynamic_cast<GsmCoder*>(obj);
            size_t produced = 0;
            for (size_t at = 0; gsm != nullptr && at + kGsmFrameBytes <= n &&
                                produced + kGsmFrameSamples <= max_samples;
                 at += kGsmFrameBytes)
                produced += GsmDecode(gsm, p + at, pcm + produced);
            return produced;
        }
        case QZ_PT_G729: {
            auto* g729 = dynamic_cast<G729Decoder*>(obj);
            size_t produced = 0;
            for (size_t at = 0; g729 != nullptr && at + kG729FrameBytes <= n &&
                                produced + kG729FrameSamples <= max_samples;
                 at += kG729FrameBytes)
                produced += G729Decode(g729, p + at, pcm + produced);
            return produced;
        }
        case QZ_CODEC_SPEEX:
            return SpeexDecode(dynamic_cast<SpeexCodec*>(obj), p, n, pcm, max_samples);
        case QZ_CODEC_ILBC_20:
        case QZ_CODEC_ILBC_30:
            return IlbcDecode(dynamic_cast<IlbcCodec*>(obj), p, n, pcm, max_samples);
        case QZ_CODEC_AMR:
            return AmrDecode(dynamic_cast<AmrCodec*>(obj), p, n, f.amr_octet_align != 0, pcm,
                             max_samples);
        default:
            if (IsG726(codec))
                return G726Decode(dynamic_cast<g726_state*>(obj), G726Rate(codec), p, n, pcm,
                                  max_samples);
            return 0;  // G.723.1, video, unknown
    }
}

}  // namespace

size_t TranscodeFromRTP(const QZMediaFormat& format, QZCodecObject* decoder, const uint8_t* payload,
                        size_t n, int32_t local_format, uint8_t* out, size_t out_size) {
    if (payload == nullptr || out == nullptr || format.media_kind != QZ_MEDIA_AUDIO) return 0;
    const int32_t codec = CodecNumber(format);
    if (codec == QZ_PT_PCMU || codec == QZ_PT_PCMA)
        return FromG711(codec == QZ_PT_PCMU, decoder, payload, n, local_format, out, out_size);
    if (codec == QZ_PT_GSM && local_format == QZ_AUDIO_GSM)
        return CopyInto(payload, n - n % kGsmFrameBytes, out, out_size);
    if (IsG726(codec) && local_format == RawG726Code(static_cast<uint8_t>(codec)))
        return CopyInto(payload, n, out, out_size);
    const size_t room = std::min(SamplesIn(local_format, out_size), kMaxSamples);
    if (room == 0) return 0;
    int16_t pcm[kMaxSamples];
    const size_t k = DecodeSamples(codec, decoder, payload, n, format, pcm, room);
    return Emit(pcm, k, local_format, out, out_size);
}

namespace {

size_t ToG711(bool ulaw, QZCodecObject* obj, int32_t local, const uint8_t* frame, size_t n,
              uint8_t* out, size_t out_size) {
    const int32_t own = ulaw ? QZ_AUDIO_MULAW : QZ_AUDIO_ALAW;
    if (local == own) return CopyInto(frame, n, out, out_size);
    if (local == QZ_AUDIO_GSM) {
        if (n < kGsmFrameBytes || out_size < kGsmFrameSamples) return 0;
        auto* gsm = dynamic_cast<GsmCoder*>(obj);
        return ulaw ? GsmDecodeUlaw(gsm, frame, out) : GsmDecodeAlaw(gsm, frame, out);
    }
    if (IsG711(local)) {
        if (n == 0 || n > out_size) return 0;
        ulaw ? AlawToUlaw(frame, n, out) : UlawToAlaw(frame, n, out);
        return n;
    }
    if (IsLinear(local)) {
        const size_t k = n / 2;
        if (k == 0 || k > out_size) return 0;
        int16_t pcm[kMaxSamples];
        for (size_t done = 0; done < k;) {
            const size_t c = std::min(kMaxSamples, k - done);
            std::memcpy(pcm, frame + done * 2, c * 2);
            ulaw ? LinearToUlaw(pcm, c, out + done) : LinearToAlaw(pcm, c, out + done);
            done += c;
        }
        return k;
    }
    return 0;
}

size_t EncodeSamples(int32_t codec, QZCodecObject* obj, const int16_t* pcm, size_t k,
                     const QZMediaFormat& f, uint8_t* out, size_t out_size) {
    switch (codec) {
        case QZ_PT_GSM:
            if (k != kGsmFrameSamples || out_size < kGsmFrameBytes) return 0;
            return GsmEncode(dynamic_cast<GsmCoder*>(obj), pcm, out);
        case QZ_PT_G729: {
            auto* g729 = dynamic_cast<G729Encoder*>(obj);
            if (g729 == nullptr || k != 2 * kG729FrameSamples || out_size < 2 * kG729FrameBytes)
                return 0;
            const size_t first = G729Encode(g729, pcm, out);
            return first + G729Encode(g729, pcm + kG729FrameSamples, out + first);
        }
        case QZ_CODEC_SPEEX:
            if (k < kSpeexFrameSamples) return 0;
            return SpeexEncode(dynamic_cast<SpeexCodec*>(obj), pcm, out, out_size);
        case QZ_CODEC_ILBC_20:
        case QZ_CODEC_ILBC_30: {
            auto* ilbc = dynamic_cast<IlbcCodec*>(obj);
            if (ilbc == nullptr || k < ilbc->frame_samples()) return 0;
            return IlbcEncode(ilbc, pcm, out, out_size);
        }
        case QZ_CODEC_AMR:
            if (k < kAmrFrameSamples) return 0;
            return AmrEncode(dynamic_cast<AmrCodec*>(obj), pcm, f.amr_octet_align != 0, out,
                             out_size);
        default:
            if (IsG726(codec))
                return G726Encode(dynamic_cast<g726_state*>(obj), G726Rate(codec), pcm, k, out,
                                  out_size);
            return 0;  // G.723.1, video, unknown
    }
}

}  // namespace

size_t TranscodeToRTP(int32_t local_format, const uint8_t* frame, size_t n,
                      const QZMediaFormat& format, QZCodecObject* encoder, uint8_t* out,
                      size_t out_size) {
    if (frame == nullptr || out == nullptr || format.media_kind != QZ_MEDIA_AUDIO) return 0;
    const int32_t codec = CodecNumber(format);
    if (codec == QZ_PT_PCMU || codec == QZ_PT_PCMA)
        return ToG711(codec == QZ_PT_PCMU, encoder, local_format, frame, n, out, out_size);
    if (codec == QZ_PT_GSM && local_format == QZ_AUDIO_GSM) return CopyInto(frame, n, out, out_size);
    int16_t pcm[kMaxSamples];
    const size_t k = Samples(local_format, frame, n, pcm);
    if (k == 0) return 0;
    return EncodeSamples(codec, encoder, pcm, k, format, out, out_size);
}

bool CodecNeedsObject(const QZMediaFormat& format) {
    const int32_t codec = CodecNumber(format);
    return format.media_kind == QZ_MEDIA_AUDIO && codec != QZ_PT_PCMU && codec != QZ_PT_PCMA &&
           codec != QZ_PT_G723;
}

std::unique_ptr<QZCodecObject> CreateCodecObject(const QZMediaFormat& format, bool encoder,
                                                 const QZCodecSettings& settings) {
    if (format.media_kind != QZ_MEDIA_AUDIO) return nullptr;
    const int32_t codec = CodecNumber(format);
    switch (codec) {
        case QZ_PT_GSM:
            return GsmCoderCreate();
        case QZ_PT_G729:
            if (encoder) return G729EncoderCreate(false);
            return G729DecoderCreate();
        case QZ_CODEC_SPEEX:
            return SpeexCodecCreate(settings.speex_complexity, settings.speex_quality);
        case QZ_CODEC_ILBC_20:
        case QZ_CODEC_ILBC_30:
            return IlbcCodecCreate(format.frame_ms);
        case QZ_CODEC_AMR: {
            auto amr = AmrCodecCreate();
            if (amr == nullptr) return nullptr;
            AmrSetEncoderMode(amr.get(), settings.amr_mode);
            AmrSetDecoderMode(amr.get(), settings.amr_mode);
            if (!AmrSetDtx(amr.get(), settings.amr_dtx)) return nullptr;
            return amr;
        }
        default:
            if (IsG726(codec)) return G726CoderCreate();
            return nullptr;
    }
}

}  // namespace QZAPI
