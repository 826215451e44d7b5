#include "media/codec/QZMediaFormat.h"

#include <charconv>
#include <cstring>

#include "media/codec/codec_table.h"

namespace QZAPI {
namespace {

struct AudioShape {
    int32_t kind;
    uint8_t codec_id;
    int32_t clock, bit_rate, frame_bytes, frame_ms, bits_per_sample;
};

void Apply(const AudioShape& s, QZMediaFormat* f) {
    f->media_kind = s.kind;
    f->codec_id = s.codec_id;
    f->clock_rate = s.clock;
    f->bit_rate = s.bit_rate;
    f->frame_bytes = s.frame_bytes;
    f->frame_ms = s.frame_ms;
    f->bits_per_sample = s.bits_per_sample;
}

bool Has(std::string_view text, std::string_view what) {
    return text.find(what) != std::string_view::npos;
}

// The value after `key` up to the next ";" (or the end of its line).
bool ValueAfter(std::string_view text, std::string_view key, std::string_view* value) {
    const size_t at = text.find(key);
    if (at == std::string_view::npos) return false;
    std::string_view rest = text.substr(at + key.size());
    *value = rest.substr(0, rest.find_first_of(";\r\n"));
    return true;
}

void ReadNumber(std::string_view text, std::string_view key, int32_t* out) {
    std::string_view v;
    if (!ValueAfter(text, key, &v)) return;
    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    int32_t n = 0;
    std::from_chars(v.data(), v.data() + v.size(), n);  // no digits: 0
    *out = n;
}

bool ParseStatic(int32_t pt, std::string_view text, QZMediaFormat* f) {
    switch (pt) {
        case QZ_PT_PCMU:
        case QZ_PT_PCMA:
            Apply({QZ_MEDIA_AUDIO, QZ_CODEC_BY_PAYLOAD, 8000, 64000, 160, 20, 8}, f);
            return true;
        case QZ_PT_G721:
            Apply({QZ_MEDIA_AUDIO, QZ_CODEC_G726_32, 8000, 32000, 80, 20, 4}, f);
            return true;
        case QZ_PT_GSM:
            Apply({QZ_MEDIA_AUDIO, QZ_CODEC_BY_PAYLOAD, 8000, 13200, 33, 20, 0}, f);
            return true;
        case QZ_PT_G723:
            Apply({QZ_MEDIA_AUDIO, QZ_CODEC_BY_PAYLOAD, 8000, 6300, 24, 30, 0}, f);
            if (Has(text, "fmtp:") && !Has(text, "6.3") && Has(text, "5.3")) {
                f->bit_rate = 5300;
                f->frame_bytes = 20;
            }
            return true;
        case QZ_PT_G729:
            Apply({QZ_MEDIA_AUDIO, QZ_CODEC_BY_PAYLOAD, 8000, 8000, 20, 20, 0}, f);
            return true;
        case QZ_PT_H263:
            Apply({QZ_MEDIA_VIDEO, QZ_CODEC_BY_PAYLOAD, 8000, 8000, 2048, 20, 0}, f);
            if (Has(text, "CIF=1")) f->h263_cif = 1;  // also found inside "QCIF=1"
            if (Has(text, "QCIF=1")) f->h263_qcif = 1;
            return true;
        default:
            return false;
    }
}

struct NamedShape {
    const char* names[4];
    AudioShape shape;
};

// Searched in this order; the first name found decides. iLBC is handled
// apart because its mode comes from the fmtp text.
constexpr NamedShape kByName[] = {
    {{"G726-16", "g726-16"}, {QZ_MEDIA_AUDIO, QZ_CODEC_G726_16, 8000, 16000, 40, 20, 2}},
    {{"G726-24", "g726-24", "G723-24", "g723-24"},
     {QZ_MEDIA_AUDIO, QZ_CODEC_G726_24, 8000, 24000, 60, 20, 3}},
    {{"G726-32", "g726-32", "G721", "g721"},
     {QZ_MEDIA_AUDIO, QZ_CODEC_G726_32, 8000, 32000, 80, 20, 4}},
    {{"G726-40", "g726-40", "G723-40", "g723-40"},
     {QZ_MEDIA_AUDIO, QZ_CODEC_G726_40, 8000, 40000, 100, 20, 5}},
};

constexpr AudioShape kIlbc20 = {QZ_MEDIA_AUDIO, QZ_CODEC_ILBC_20, 8000, 15200, 38, 20, 8};
constexpr AudioShape kIlbc30 = {QZ_MEDIA_AUDIO, QZ_CODEC_ILBC_30, 8000, 13330, 50, 30, 8};
constexpr AudioShape kSpeex = {QZ_MEDIA_AUDIO, QZ_CODEC_SPEEX, 8000, 64000, 160, 20, 8};
constexpr AudioShape kAmr = {QZ_MEDIA_AUDIO, QZ_CODEC_AMR, 8000, 64000, 160, 20, 8};
constexpr AudioShape kH264 = {QZ_MEDIA_VIDEO, QZ_CODEC_H264, 8000, 8000, 2048, 20, 0};
constexpr AudioShape kH263 = {QZ_MEDIA_VIDEO, QZ_CODEC_H263_1998, 8000, 8000, 2048, 20, 0};

void ReadH264(std::string_view text, QZMediaFormat* f) {
    std::string_view v;
    if (ValueAfter(text, "profile-level-id=", &v)) {
        const size_t n = std::min(v.size(), sizeof f->h264_profile_level_id - 1);
        std::memcpy(f->h264_profile_level_id, v.data(), n);
        f->h264_profile_level_id[n] = '\0';
    }
    ReadNumber(text, "packetization-mode=", &f->h264_packetization_mode);
    ReadNumber(text, "max-mbps=", &f->h264_max_mbps);
}

void ReadH263(std::string_view text, QZMediaFormat* f) {
    f->h263_qcif = Has(text, "QCIF=1");
    f->h263_cif = Has(text, "CIF=1");
    f->h263_i = Has(text, "I=1");
    f->h263_j = Has(text, "J=1");
    f->h263_t = Has(text, "T=1");
}

bool ParseByName(std::string_view text, QZMediaFormat* f) {
    for (const auto& entry : kByName) {
        for (const char* name : entry.names) {
            if (name != nullptr && Has(text, name)) {
                Apply(entry.shape, f);
                return true;
            }
        }
    }
    if (Has(text, "iLBC/8000")) {
        Apply(Has(text, "fmtp:") && Has(text, "mode=20") ? kIlbc20 : kIlbc30, f);
        return true;
    }
    if (Has(text, "speex/8000")) {
        Apply(kSpeex, f);
        return true;
    }
    if (Has(text, "AMR/8000")) {
        Apply(kAmr, f);
        f->amr_octet_align = Has(text, "octet-align=1");
        return true;
    }
    if (Has(text, "H264/90000")) {
        Apply(kH264, f);
        ReadH264(text, f);
        return true;
    }
    if (Has(text, "H263-1998/90000")) {
        Apply(kH263, f);
        ReadH263(text, f);
        return true;
    }
    return false;
}

}  // namespace

bool ParseMediaFormat(int32_t payload_type, std::string_view text, QZMediaFormat* format) {
    if (format == nullptr || payload_type < 0 || payload_type > 127) return false;
    format->payload_type = payload_type;
    const bool known = payload_type <= 34 ? ParseStatic(payload_type, text, format)
                                          : ParseByName(text, format);
    return known && IsCodecBuilt(CodecNumber(*format));
}

}  // namespace QZAPI
