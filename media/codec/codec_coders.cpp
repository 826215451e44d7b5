/*
 * Gives each codec the same create, decode and encode call shape, so that callers can work with a
 * plain QZCodecObject. The adapters cast the object back to its concrete type, check frame sizes
 * where the codec call takes no count, and pick rate or payload layout from the media format. The
 * fmtp readers take the arguments of the readFmtp hook, which ParseMediaFormat calls after copying
 * a codec record's defaults; several of them therefore change a field only when the text mentions
 * it.
 */
#include "media/codec/codec_coders.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "media/codec/amr_codec.h"
#include "media/codec/g726_codec.h"
#include "media/codec/g729_codec.h"
#include "media/codec/gsm_codec.h"
#include "media/codec/ilbc_codec.h"
#include "media/codec/speex_codec.h"

namespace QZAUDIO::coders {

namespace {

bool Has(std::string_view text, std::string_view what) {
    return text.find(what) != std::string_view::npos;
}

// The value after `key` up to the next ";" (or the end of its line).
bool ValueAfter(std::string_view text, std::string_view key, std::string_view* value) {
    // Finds the first occurrence, wherever it stands in the text, so the key should include its
    // "=".
    const size_t at = text.find(key);
    if (at == std::string_view::npos) return false;
    std::string_view rest = text.substr(at + key.size());
    *value = rest.substr(0, rest.find_first_of(";\r\n"));
    return true;
}

// A missing key keeps the old value, while a key without digits, or with a number too large for 32
// bits, stores 0. Leading blanks are removed because from_chars doesn't skip them.
void ReadNumber(std::string_view text, std::string_view key, int32_t* out) {
    std::string_view v;
    if (!ValueAfter(text, key, &v)) return;
    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    int32_t n = 0;
    std::from_chars(v.data(), v.data() + v.size(), n);  // no digits: 0
    *out = n;
}

// Relies on the four G.726 ids being consecutive: 96 gives 16000, 97 gives 24000, 98 gives 32000
// and 99 gives 40000. Other ids give meaningless rates.
int32_t G726Rate(const QZMediaFormat& f) {
    return 16000 + 8000 * (f.codec_id - QZAPI::QZ_CODEC_G726_16);
}

}  // namespace

std::unique_ptr<QZCodecObject> GsmCreate(const QZMediaFormat&, bool, const QZCodecSettings&) {
    return GsmCoderCreate();
}

size_t GsmDecodeFrames(QZCodecObject* obj, const uint8_t* p, size_t n, const QZMediaFormat&,
                       int16_t* pcm, size_t max_samples) {
    // The cast yields null for a null object or one of another codec, and the loop then produces 0
    // samples. Otherwise it decodes whole frames while input and room last; a trailing partial
    // frame is ignored.
    auto* gsm = dynamic_cast<GsmCoder*>(obj);
    size_t produced = 0;
    for (size_t at = 0; gsm != nullptr && at + kGsmFrameBytes <= n &&
                        produced + kGsmFrameSamples <= max_samples;
         at += kGsmFrameBytes)
        produced += GsmDecode(gsm, p + at, pcm + produced);
    return produced;
}

size_t GsmEncodeFrame(QZCodecObject* obj, const int16_t* pcm, size_t k, const QZMediaFormat&,
                      uint8_t* out, size_t out_size) {
    // GsmEncode receives neither the sample count nor the output size, so both are checked here.
    if (k != kGsmFrameSamples || out_size < kGsmFrameBytes) return 0;
    return GsmEncode(dynamic_cast<GsmCoder*>(obj), pcm, out);
}

std::unique_ptr<QZCodecObject> G729Create(const QZMediaFormat&, bool encoder,
                                          const QZCodecSettings&) {
    // Each direction has its own class. An object made for encoding fails the cast in
    // G729DecodeFrames, which then returns 0, and the reverse holds for G729EncodeFrames.
    if (encoder) return G729EncoderCreate(false);
    return G729DecoderCreate();
}

size_t G729DecodeFrames(QZCodecObject* obj, const uint8_t* p, size_t n, const QZMediaFormat&,
                        int16_t* pcm, size_t max_samples) {
    auto* g729 = dynamic_cast<G729Decoder*>(obj);
    size_t produced = 0;
    for (size_t at = 0; g729 != nullptr && at + kG729FrameBytes <= n &&
                        produced + kG729FrameSamples <= max_samples;
         at += kG729FrameBytes)
        produced += G729Decode(g729, p + at, pcm + produced);
    return produced;
}

size_t G729EncodeFrames(QZCodecObject* obj, const int16_t* pcm, size_t k, const QZMediaFormat&,
                        uint8_t* out, size_t out_size) {
    auto* g729 = dynamic_cast<G729Encoder*>(obj);
    // Takes exactly two frames per call and answers 0 for any other count, even a larger multiple.
    if (g729 == nullptr || k != 2 * kG729FrameSamples || out_size < 2 * kG729FrameBytes) return 0;
    const size_t first = G729Encode(g729, pcm, out);
    // The second frame goes directly behind the bytes the first call reported, and must be encoded
    // second because both share the encoder's state.
    return first + G729Encode(g729, pcm + kG729FrameSamples, out + first);
}

std::unique_ptr<QZCodecObject> G726Create(const QZMediaFormat&, bool, const QZCodecSettings&) {
    return G726CoderCreate();
}

size_t G726DecodeAny(QZCodecObject* obj, const uint8_t* p, size_t n, const QZMediaFormat& f,
                     int16_t* pcm, size_t max_samples) {
    // The rate is worked out from the format on every call, so the same format has to accompany
    // the object throughout a stream.
    return G726Decode(dynamic_cast<g726_state*>(obj), G726Rate(f), p, n, pcm, max_samples);
}

size_t G726EncodeAny(QZCodecObject* obj, const int16_t* pcm, size_t k, const QZMediaFormat& f,
                     uint8_t* out, size_t out_size) {
    return G726Encode(dynamic_cast<g726_state*>(obj), G726Rate(f), pcm, k, out, out_size);
}

std::unique_ptr<QZCodecObject> SpeexCreate(const QZMediaFormat&, bool, const QZCodecSettings& s) {
    return SpeexCodecCreate(s.speex_complexity, s.speex_quality);
}

size_t SpeexDecodeAny(QZCodecObject* obj, const uint8_t* p, size_t n, const QZMediaFormat&,
                      int16_t* pcm, size_t max_samples) {
    return SpeexDecode(dynamic_cast<SpeexCodec*>(obj), p, n, pcm, max_samples);
}

size_t SpeexEncodeFrame(QZCodecObject* obj, const int16_t* pcm, size_t k, const QZMediaFormat&,
                        uint8_t* out, size_t out_size) {
    // Accepts more samples than one frame, but SpeexEncode isn't told the count; the caller has to
    // pass any surplus again.
    if (k < kSpeexFrameSamples) return 0;
    return SpeexEncode(dynamic_cast<SpeexCodec*>(obj), pcm, out, out_size);
}

std::unique_ptr<QZCodecObject> IlbcCreate(const QZMediaFormat& f, bool, const QZCodecSettings&) {
    return IlbcCodecCreate(f.frame_ms);
}

size_t IlbcDecodeAny(QZCodecObject* obj, const uint8_t* p, size_t n, const QZMediaFormat&,
                     int16_t* pcm, size_t max_samples) {
    return IlbcDecode(dynamic_cast<IlbcCodec*>(obj), p, n, pcm, max_samples);
}

size_t IlbcEncodeFrame(QZCodecObject* obj, const int16_t* pcm, size_t k, const QZMediaFormat&,
                       uint8_t* out, size_t out_size) {
    auto* ilbc = dynamic_cast<IlbcCodec*>(obj);
    // The frame length depends on how the object was created, so it is asked of the object rather
    // than taken from a constant.
    if (ilbc == nullptr || k < ilbc->frame_samples()) return 0;
    return IlbcEncode(ilbc, pcm, out, out_size);
}

std::unique_ptr<QZCodecObject> AmrCreate(const QZMediaFormat&, bool, const QZCodecSettings& s) {
    auto amr = AmrCodecCreate();
    if (amr == nullptr) return nullptr;
    AmrSetEncoderMode(amr.get(), s.amr_mode);
    AmrSetDecoderMode(amr.get(), s.amr_mode);
    // DTX may replace the encoder, but the mode set before survives because it is kept in AmrCodec
    // and passed with every frame. If the switch fails, the unique_ptr frees the codec and
    // creation fails as a whole.
    if (!AmrSetDtx(amr.get(), s.amr_dtx)) return nullptr;
    return amr;
}

size_t AmrDecodeAny(QZCodecObject* obj, const uint8_t* p, size_t n, const QZMediaFormat& f,
                    int16_t* pcm, size_t max_samples) {
    // The layout isn't detected from the payload; a wrong flag would shift every field that is
    // read.
    return AmrDecode(dynamic_cast<AmrCodec*>(obj), p, n, f.amr_octet_align != 0, pcm, max_samples);
}

size_t AmrEncodeFrame(QZCodecObject* obj, const int16_t* pcm, size_t k, const QZMediaFormat& f,
                      uint8_t* out, size_t out_size) {
    if (k < kAmrFrameSamples) return 0;
    return AmrEncode(dynamic_cast<AmrCodec*>(obj), pcm, f.amr_octet_align != 0, out, out_size);
}

void ReadG723Fmtp(std::string_view text, QZMediaFormat* f) {
    // Switches to the low rate only when 5.3 is named without 6.3: "fmtp:4 bitrate=5.3" gives 5300
    // and 20 bytes, while a text naming both keeps the record's values.
    if (Has(text, "fmtp:") && !Has(text, "6.3") && Has(text, "5.3")) {
        f->bit_rate = 5300;
        f->frame_bytes = 20;
    }
}

void ReadH263StaticFmtp(std::string_view text, QZMediaFormat* f) {
    if (Has(text, "CIF=1")) f->h263_cif = 1;  // also found inside "QCIF=1"
    if (Has(text, "QCIF=1")) f->h263_qcif = 1;
}

void ReadH263Fmtp(std::string_view text, QZMediaFormat* f) {
    // Unlike the static reader, this one assigns all five fields, so a size the text doesn't name
    // becomes 0.
    f->h263_qcif = Has(text, "QCIF=1");
    f->h263_cif = Has(text, "CIF=1");
    f->h263_i = Has(text, "I=1");
    f->h263_j = Has(text, "J=1");
    f->h263_t = Has(text, "T=1");
}

void ReadH264Fmtp(std::string_view text, QZMediaFormat* f) {
    std::string_view v;
    if (ValueAfter(text, "profile-level-id=", &v)) {
        // Cuts the value to 79 characters, leaving room for the terminator in the 80-byte field.
        // From "profile-level-id=42e01e;max-mbps=40500" it copies "42e01e".
        const size_t n = std::min(v.size(), sizeof f->h264_profile_level_id - 1);
        std::memcpy(f->h264_profile_level_id, v.data(), n);
        f->h264_profile_level_id[n] = '\0';
    }
    ReadNumber(text, "packetization-mode=", &f->h264_packetization_mode);
    ReadNumber(text, "max-mbps=", &f->h264_max_mbps);
}

void ReadAmrFmtp(std::string_view text, QZMediaFormat* f) {
    // Without this exact text the flag becomes 0, whatever it held before.
    f->amr_octet_align = Has(text, "octet-align=1");
}

}  // namespace QZAUDIO::coders
