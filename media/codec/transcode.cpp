/*
 * Converts audio between an RTP payload and a local frame, in both directions. PCMU and PCMA have
 * direct paths that need no codec table, and payloads already in the local format are copied.
 * Everything else passes through a buffer of linear samples: the table's decode followed by Emit
 * on the way in, Samples followed by the table's encode on the way out. The functions keep no
 * state of their own; what a codec remembers between frames lives in the object the caller passes.
 */
#include "media/codec/transcode.h"

#include <algorithm>
#include <cstring>

#include "media/codec/codec_table.h"
#include "media/codec/g711.h"
#include "media/codec/gsm_codec.h"

namespace QZAPI {
namespace {

using namespace QZAUDIO;

// Bounds the sample buffers on the stack. G.711 paths loop over pieces of this size, while the
// table codecs handle at most this many samples in one call.
constexpr size_t kMaxSamples = 4096;  // 512 ms at 8000 Hz

bool IsLinear(int32_t f) { return f == QZ_AUDIO_PCM16 || f == QZ_AUDIO_LINEAR16; }
bool IsG711(int32_t f) { return f == QZ_AUDIO_MULAW || f == QZ_AUDIO_ALAW; }

// Samples of local audio that fit in `bytes`; 0 for a non-sample format.
size_t SamplesIn(int32_t local, size_t bytes) {
    // An odd last byte is not a sample and is dropped.
    if (IsLinear(local)) return bytes / 2;
    if (IsG711(local)) return bytes;
    return 0;
}

// Writes k samples in the local format; 0 when they do not fit.
size_t Emit(const int16_t* pcm, size_t k, int32_t local, uint8_t* out, size_t out_size) {
    // Checks the room before writing, so a frame is written whole or not at all: 160 linear
    // samples need 320 bytes, 160 G.711 samples need 160.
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

// Works by offset, so the G.726 codec numbers and the raw format codes must list their rates in
// the same order and without gaps.
int32_t RawG726Code(uint8_t codec_id) { return QZ_AUDIO_G726_16 + (codec_id - QZ_CODEC_G726_16); }
bool IsG726(int32_t codec) { return codec >= QZ_CODEC_G726_16 && codec <= QZ_CODEC_G726_40; }

size_t CopyInto(const uint8_t* in, size_t n, uint8_t* out, size_t out_size) {
    // A copy is never cut short, since a partial frame would be of no use to the reader.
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
        // Converting between the two laws is one byte for one byte, so n is both the input and the
        // output size.
        if (n > out_size) return 0;
        ulaw ? UlawToAlaw(p, n, out) : AlawToUlaw(p, n, out);
        return n;
    }
    if (IsLinear(local)) {
        if (n == 0 || n * 2 > out_size) return 0;
        int16_t pcm[kMaxSamples];
        // Goes through the buffer in pieces, so the payload may exceed kMaxSamples: 5000 bytes
        // take rounds of 4096 and 904 and give 10000 bytes.
        for (size_t done = 0; done < n;) {
            const size_t k = std::min(kMaxSamples, n - done);
            ulaw ? UlawToLinear(p + done, k, pcm) : AlawToLinear(p + done, k, pcm);
            std::memcpy(out + done * 2, pcm, k * 2);
            done += k;
        }
        return n * 2;
    }
    if (local == QZ_AUDIO_GSM && n == kGsmFrameSamples && out_size >= kGsmFrameBytes) {
        // An object of another type casts to null, which the GSM functions answer with 0.
        auto* gsm = dynamic_cast<GsmCoder*>(obj);
        return ulaw ? GsmEncodeUlaw(gsm, p, out) : GsmEncodeAlaw(gsm, p, out);
    }
    return 0;
}

// Decodes a payload of a coded format into samples, at most max_samples.
size_t DecodeSamples(int32_t codec, QZCodecObject* obj, const uint8_t* p, size_t n,
                     const QZMediaFormat& f, int16_t* pcm, size_t max_samples) {
    const QZCodecEntry* record = FindCodec(codec);
    if (record == nullptr || record->decode == nullptr) return 0;  // G.723.1, video, unknown
    return record->decode(obj, p, n, f, pcm, max_samples);
}

}  // namespace

size_t TranscodeFromRTP(const QZMediaFormat& format, QZCodecObject* decoder, const uint8_t* payload,
                        size_t n, int32_t local_format, uint8_t* out, size_t out_size) {
    if (payload == nullptr || out == nullptr || format.media_kind != QZ_MEDIA_AUDIO) return 0;
    const int32_t codec = CodecNumber(format);
    if (codec == QZ_PT_PCMU || codec == QZ_PT_PCMA)
        return FromG711(codec == QZ_PT_PCMU, decoder, payload, n, local_format, out, out_size);
    // Only whole 33-byte frames are copied: 70 bytes give 66, and fewer than 33 give 0.
    if (codec == QZ_PT_GSM && local_format == QZ_AUDIO_GSM)
        return CopyInto(payload, n - n % kGsmFrameBytes, out, out_size);
    if (IsG726(codec) && local_format == RawG726Code(static_cast<uint8_t>(codec)))
        return CopyInto(payload, n, out, out_size);
    // The decoder's limit is counted in samples of the local format, so whatever it produces fits
    // in Emit: 320 bytes of linear output allow 160 samples. A local format that is not made of
    // samples gives 0 and stops here.
    const size_t room = std::min(SamplesIn(local_format, out_size), kMaxSamples);
    if (room == 0) return 0;
    int16_t pcm[kMaxSamples];
    const size_t k = DecodeSamples(codec, decoder, payload, n, format, pcm, room);
    return Emit(pcm, k, local_format, out, out_size);
}

namespace {

// The mirror of FromG711: here the local frame is the input and the G.711 payload the output.
size_t ToG711(bool ulaw, QZCodecObject* obj, int32_t local, const uint8_t* frame, size_t n,
              uint8_t* out, size_t out_size) {
    const int32_t own = ulaw ? QZ_AUDIO_MULAW : QZ_AUDIO_ALAW;
    if (local == own) return CopyInto(frame, n, out, out_size);
    if (local == QZ_AUDIO_GSM) {
        // Decodes only the first 33-byte frame and gives 160 bytes of G.711; further bytes in the
        // frame are not read.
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
            // The input advances two bytes per sample and the output one, hence done * 2 on one
            // side and done on the other.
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
    const QZCodecEntry* record = FindCodec(codec);
    if (record == nullptr || record->encode == nullptr) return 0;  // G.723.1, video, unknown
    return record->encode(obj, pcm, k, f, out, out_size);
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
    // Also covers a frame longer than kMaxSamples, which is refused whole and not split as on the
    // G.711 path.
    if (k == 0) return 0;
    return EncodeSamples(codec, encoder, pcm, k, format, out, out_size);
}

size_t TranscodeUniformToRTP(int32_t local_format, const uint8_t* frame, size_t n,
                             const QZMediaFormat& format, uint8_t* out, size_t out_size) {
    if (frame == nullptr || out == nullptr || format.media_kind != QZ_MEDIA_AUDIO) return 0;
    if (!IsLinear(local_format) && !IsG711(local_format)) return 0;
    const int32_t codec = CodecNumber(format);
    if (codec != QZ_PT_PCMU && codec != QZ_PT_PCMA) return 0;
    const size_t unit = IsLinear(local_format) ? 2 : 1;
    // The payload length follows from the frame length: 320 bytes of linear audio give 160 codes,
    // all equal to the code of the first sample. That the frame really is uniform is left to the
    // caller; the other samples are not looked at.
    const size_t k = n / unit;
    if (k == 0 || k > out_size) return 0;
    uint8_t code = 0;
    // A null object is enough, as the local GSM format, the one case that uses it, was turned away
    // above.
    if (ToG711(codec == QZ_PT_PCMU, nullptr, local_format, frame, unit, &code, 1) != 1) return 0;
    std::memset(out, code, k);
    return k;
}

bool CodecNeedsObject(const QZMediaFormat& format) {
    const int32_t codec = CodecNumber(format);
    // Decides by exclusion, so an unknown audio codec also counts as needing an object, and true
    // does not promise that CreateCodecObject can make one. The local format is not considered:
    // PCMU and PCMA answer false although pairing them with local GSM takes a GSM coder.
    return format.media_kind == QZ_MEDIA_AUDIO && codec != QZ_PT_PCMU && codec != QZ_PT_PCMA &&
           codec != QZ_PT_G723;
}

std::unique_ptr<QZCodecObject> CreateCodecObject(const QZMediaFormat& format, bool encoder,
                                                 const QZCodecSettings& settings) {
    if (format.media_kind != QZ_MEDIA_AUDIO) return nullptr;
    const QZCodecEntry* record = FindCodec(CodecNumber(format));
    if (record == nullptr || record->create == nullptr) return nullptr;
    return record->create(format, encoder, settings);
}

}  // namespace QZAPI
