#include "media/codec/QZMediaFormat.h"

#include "media/codec/codec_table.h"

namespace QZAPI {
namespace {

bool Has(std::string_view text, std::string_view what) {
    return text.find(what) != std::string_view::npos;
}

void Apply(const QZCodecEntry& c, std::string_view text, QZMediaFormat* f) {
    f->media_kind = c.media_kind;
    f->codec_id = c.codec_id;
    f->clock_rate = c.clock_rate;
    f->bit_rate = c.bit_rate;
    f->frame_bytes = c.frame_bytes;
    f->frame_ms = c.frame_ms;
    f->bits_per_sample = c.bits_per_sample;
    if (c.readFmtp) c.readFmtp(text, f);
}

// A static payload type is its own record; RFC 3551's G721 (2) is G.726
// at 32 kbit/s.
const QZCodecEntry* StaticRecord(int32_t payload_type) {
    if (payload_type == QZ_PT_G721) return FindCodec(QZ_CODEC_G726_32);
    const QZCodecEntry* c = FindCodec(payload_type);
    return c != nullptr && c->codec_id == QZ_CODEC_BY_PAYLOAD ? c : nullptr;
}

// A dynamic payload type is known by its attribute texts: the first record
// one of whose names they hold (and what it requires).
const QZCodecEntry* NamedRecord(std::string_view text) {
    for (const QZCodecEntry& c : CodecTable()) {
        if (c.aliases == nullptr || (c.required != nullptr && !Has(text, c.required))) continue;
        for (const char* const* name = c.aliases; *name != nullptr; ++name)
            if (Has(text, *name)) return &c;
    }
    return nullptr;
}

}  // namespace

bool ParseMediaFormat(int32_t payload_type, std::string_view text, QZMediaFormat* format) {
    if (format == nullptr || payload_type < 0 || payload_type > 127) return false;
    format->payload_type = payload_type;
    const QZCodecEntry* record =
        payload_type <= QZ_PT_H263 ? StaticRecord(payload_type) : NamedRecord(text);
    if (record == nullptr) return false;
    Apply(*record, text, format);
    return IsCodecBuilt(CodecNumber(*format));
}

}  // namespace QZAPI
