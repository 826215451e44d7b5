#pragma once
// The codecs this build knows, in the numbering of the preferred-codec list
// (internal codec id, or the static payload type for id 0), and whether the
// build can code them. Offers and answers use only built entries.
#include <cstdint>
#include <span>

namespace QZAPI {

struct QZCodecEntry {
    int32_t number;    // codec id, or static payload type
    const char* name;  // encoding name as written in an rtpmap attribute
    int32_t media_kind;
    bool built;        // false: neither offered nor accepted
};

std::span<const QZCodecEntry> CodecTable();

// The entry of a codec number, or null when the engine does not know it.
const QZCodecEntry* FindCodec(int32_t number);

// True when the codec can be negotiated: known and built.
bool IsCodecBuilt(int32_t number);

}  // namespace QZAPI
