/*
 * Keeps the codec records in one constant array and answers lookups by codec number from it. A
 * caller finds a row, then follows its function pointers into the coders, or reads its names and
 * sizes for SDP and stream formats. Row order is part of the data, because attribute texts are
 * matched in table order. The array lives as long as the program and is never written, so rows can
 * be shared without locks or copies.
 */
#include "media/codec/codec_table.h"

#include "media/codec/QZMediaFormat.h"
#include "media/codec/codec_coders.h"
#include "media/codec/ilbc_codec.h"

namespace QZAPI {
namespace {

namespace c = QZAUDIO::coders;

constexpr const char* kG726_16[] = {"G726-16", "g726-16", nullptr};
// G723-24 is an older name of G.726 at 24 kbit/s, as G721 and G723-40 below are for 32 and 40
// kbit/s. None of them means G.723.1, which has its own row.
constexpr const char* kG726_24[] = {"G726-24", "g726-24", "G723-24", "g723-24", nullptr};
constexpr const char* kG726_32[] = {"G726-32", "g726-32", "G721", "g721", nullptr};
constexpr const char* kG726_40[] = {"G726-40", "g726-40", "G723-40", "g723-40", nullptr};
// The clock is part of the text, so an rtpmap with speex/16000 does not contain it.
constexpr const char* kSpeex[] = {"speex/8000", nullptr};
// Used by two rows. The 20 ms row also requires mode=20 and must stay ahead of the 30 ms row,
// which requires nothing and would otherwise match first for either mode.
constexpr const char* kIlbc[] = {"iLBC/8000", nullptr};
constexpr const char* kAmr[] = {"AMR/8000", nullptr};
constexpr const char* kH263_1998[] = {"H263-1998/90000", nullptr};
constexpr const char* kH264[] = {"H264/90000", nullptr};

constexpr int32_t A = QZ_MEDIA_AUDIO;
constexpr int32_t V = QZ_MEDIA_VIDEO;
// Stands in the codec id field of the rows numbered by a static payload type; the other rows
// repeat their own number there, which therefore has to fit in 8 bits.
constexpr uint8_t kByPt = QZ_CODEC_BY_PAYLOAD;

// number, name, kind, built, codec id, clock, bit rate, frame bytes, frame ms, bits per
// sample, offered, fmtp, aliases, required text, fmtp reader, create, decode, encode.
constexpr QZCodecEntry kCodecs[] = {
    {QZ_PT_PCMU, "PCMU/8000", A, true, kByPt, 8000, 64000, 160, 20, 8, true, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr},
    {QZ_PT_GSM, "GSM/8000", A, true, kByPt, 8000, 13200, 33, 20, 0, true, nullptr, nullptr,
     nullptr, nullptr, c::GsmCreate, c::GsmDecodeFrames, c::GsmEncodeFrame},
    // G.723.1 has no coder in this build: a call on it would carry no audio.
    {QZ_PT_G723, "g723/8000", A, false, kByPt, 8000, 6300, 24, 30, 0, true, "bitrate=6.3",
     nullptr, nullptr, c::ReadG723Fmtp, nullptr, nullptr, nullptr},
    {QZ_PT_PCMA, "PCMA/8000", A, true, kByPt, 8000, 64000, 160, 20, 8, true, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr},
    {QZ_PT_G729, "g729/8000", A, true, kByPt, 8000, 8000, 20, 20, 0, true, "annexb=no", nullptr,
     nullptr, nullptr, c::G729Create, c::G729DecodeFrames, c::G729EncodeFrames},
    // Video is relayed, never transcoded.
    {QZ_PT_H263, "H263/90000", V, true, kByPt, 8000, 8000, 2048, 20, 0, false, nullptr, nullptr,
     nullptr, c::ReadH263StaticFmtp, nullptr, nullptr, nullptr},
    {QZ_CODEC_G726_16, "G726-16/8000", A, true, QZ_CODEC_G726_16, 8000, 16000, 40, 20, 2, false,
     nullptr, kG726_16, nullptr, nullptr, c::G726Create, c::G726DecodeAny, c::G726EncodeAny},
    {QZ_CODEC_G726_24, "G726-24/8000", A, true, QZ_CODEC_G726_24, 8000, 24000, 60, 20, 3, false,
     nullptr, kG726_24, nullptr, nullptr, c::G726Create, c::G726DecodeAny, c::G726EncodeAny},
    {QZ_CODEC_G726_32, "G726-32/8000", A, true, QZ_CODEC_G726_32, 8000, 32000, 80, 20, 4, true,
     nullptr, kG726_32, nullptr, nullptr, c::G726Create, c::G726DecodeAny, c::G726EncodeAny},
    {QZ_CODEC_G726_40, "G726-40/8000", A, true, QZ_CODEC_G726_40, 8000, 40000, 100, 20, 5, false,
     nullptr, kG726_40, nullptr, nullptr, c::G726Create, c::G726DecodeAny, c::G726EncodeAny},
    {QZ_CODEC_SPEEX, "speex/8000", A, true, QZ_CODEC_SPEEX, 8000, 64000, 160, 20, 8, true,
     nullptr, kSpeex, nullptr, nullptr, c::SpeexCreate, c::SpeexDecodeAny, c::SpeexEncodeFrame},
    // Both iLBC modes share a name: the 20 ms mode is the one whose fmtp says so.
    {QZ_CODEC_ILBC_20, "iLBC/8000", A, QZAUDIO::kIlbcBuilt, QZ_CODEC_ILBC_20, 8000, 15200, 38, 20,
     8, true, "mode=20", kIlbc, "mode=20", nullptr, c::IlbcCreate, c::IlbcDecodeAny,
     c::IlbcEncodeFrame},
    {QZ_CODEC_ILBC_30, "iLBC/8000", A, QZAUDIO::kIlbcBuilt, QZ_CODEC_ILBC_30, 8000, 13330, 50, 30,
     8, true, nullptr, kIlbc, nullptr, nullptr, c::IlbcCreate, c::IlbcDecodeAny,
     c::IlbcEncodeFrame},
    {QZ_CODEC_AMR, "AMR/8000", A, true, QZ_CODEC_AMR, 8000, 64000, 160, 20, 8, true, nullptr, kAmr,
     nullptr, c::ReadAmrFmtp, c::AmrCreate, c::AmrDecodeAny, c::AmrEncodeFrame},
    {QZ_CODEC_H263_1998, "H263-1998/90000", V, true, QZ_CODEC_H263_1998, 8000, 8000, 2048, 20, 0,
     false, nullptr, kH263_1998, nullptr, c::ReadH263Fmtp, nullptr, nullptr, nullptr},
    {QZ_CODEC_H264, "H264/90000", V, true, QZ_CODEC_H264, 8000, 8000, 2048, 20, 0, false, nullptr,
     kH264, nullptr, c::ReadH264Fmtp, nullptr, nullptr, nullptr},
};

}  // namespace

// In the audio rows frame bytes follow from bit rate x frame ms / 8000, rounded up: GSM gives
// 13200 x 20 / 8000 = 33, and iLBC at 30 ms gives 13330 x 30 / 8000 = 49.99, so 50. Keep the three
// fields in step when changing one. The video rows do not follow this.
std::span<const QZCodecEntry> CodecTable() { return kCodecs; }

// The first row with the number wins, so numbers must be unique. The pointer leads into the
// constant array: it stays valid and the caller must not free it.
const QZCodecEntry* FindCodec(int32_t number) {
    for (const auto& entry : kCodecs)
        if (entry.number == number) return &entry;
    return nullptr;
}

// A true result does not promise a coder: PCMU, PCMA and the video rows are built but have null
// create, decode and encode pointers. G.723.1 is known yet gives false.
bool IsCodecBuilt(int32_t number) {
    const QZCodecEntry* entry = FindCodec(number);
    return entry != nullptr && entry->built;
}

}  // namespace QZAPI
