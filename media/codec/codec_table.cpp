#include "media/codec/codec_table.h"

#include "media/codec/QZMediaFormat.h"
#include "media/codec/ilbc_codec.h"

namespace QZAPI {
namespace {

constexpr QZCodecEntry kCodecs[] = {
    {QZ_PT_PCMU, "PCMU/8000", QZ_MEDIA_AUDIO, true},
    {QZ_PT_GSM, "GSM/8000", QZ_MEDIA_AUDIO, true},
    // G.723.1 has no coder in this build: a call on it would carry no audio.
    {QZ_PT_G723, "g723/8000", QZ_MEDIA_AUDIO, false},
    {QZ_PT_PCMA, "PCMA/8000", QZ_MEDIA_AUDIO, true},
    {QZ_PT_G729, "g729/8000", QZ_MEDIA_AUDIO, true},
    {QZ_PT_H263, "H263/90000", QZ_MEDIA_VIDEO, true},
    {QZ_CODEC_G726_16, "G726-16/8000", QZ_MEDIA_AUDIO, true},
    {QZ_CODEC_G726_24, "G726-24/8000", QZ_MEDIA_AUDIO, true},
    {QZ_CODEC_G726_32, "G726-32/8000", QZ_MEDIA_AUDIO, true},
    {QZ_CODEC_G726_40, "G726-40/8000", QZ_MEDIA_AUDIO, true},
    {QZ_CODEC_SPEEX, "speex/8000", QZ_MEDIA_AUDIO, true},
    {QZ_CODEC_ILBC_20, "iLBC/8000", QZ_MEDIA_AUDIO, QZAUDIO::kIlbcBuilt},
    {QZ_CODEC_ILBC_30, "iLBC/8000", QZ_MEDIA_AUDIO, QZAUDIO::kIlbcBuilt},
    {QZ_CODEC_AMR, "AMR/8000", QZ_MEDIA_AUDIO, true},
    // Video is relayed, never transcoded.
    {QZ_CODEC_H263_1998, "H263-1998/90000", QZ_MEDIA_VIDEO, true},
    {QZ_CODEC_H264, "H264/90000", QZ_MEDIA_VIDEO, true},
};

}  // namespace

std::span<const QZCodecEntry> CodecTable() { return kCodecs; }

const QZCodecEntry* FindCodec(int32_t number) {
    for (const auto& c : kCodecs)
        if (c.number == number) return &c;
    return nullptr;
}

bool IsCodecBuilt(int32_t number) {
    const QZCodecEntry* c = FindCodec(number);
    return c != nullptr && c->built;
}

}  // namespace QZAPI
