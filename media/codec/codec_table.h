#pragma once
// One record per codec the engine knows: numbering, SDP encoding name and
// fmtp, the shape of its RTP stream, whether the build can code it, and
// its coder. The media formats (QZMediaFormat.cpp), the SDP lines of offers
// and answers (sip/sdp_codec_lines.cpp) and transcoding (transcode.cpp) are
// all read from these records. Offers and answers use only built codecs.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace QZAUDIO {
class QZCodecObject;
}

namespace QZAPI {

struct QZMediaFormat;
struct QZCodecSettings;

// A codec's own coding between one RTP payload and 16-bit samples; null in
// the records of codecs that are relayed (video) or not built.
using QZCodecCreate = std::unique_ptr<QZAUDIO::QZCodecObject> (*)(const QZMediaFormat& format,
                                                                  bool encoder,
                                                                  const QZCodecSettings& settings);
// Decodes a payload of whole frames into at most max_samples samples.
using QZCodecDecode = size_t (*)(QZAUDIO::QZCodecObject* decoder, const uint8_t* payload,
                                 size_t n, const QZMediaFormat& format, int16_t* pcm,
                                 size_t max_samples);
// Encodes k samples into one payload; 0 when they are not what it codes.
using QZCodecEncode = size_t (*)(QZAUDIO::QZCodecObject* encoder, const int16_t* pcm, size_t k,
                                 const QZMediaFormat& format, uint8_t* out, size_t out_size);
// Reads what a format's attribute text says beyond the record (modes,
// picture sizes, profiles) into the format.
using QZCodecReadFmtp = void (*)(std::string_view text, QZMediaFormat* format);

struct QZCodecEntry {
    int32_t number;    // codec id, or static payload type: the preferred-list numbering
    const char* name;  // encoding name and clock as written in an rtpmap attribute
    int32_t media_kind;
    bool built;        // false: neither offered nor accepted
    // The stream (QZMediaFormat): internal codec id and shape.
    uint8_t codec_id;
    int32_t clock_rate, bit_rate, frame_bytes, frame_ms, bits_per_sample;
    // SDP: offered when preferred (under `number` as payload type), with
    // this fmtp text ("fmtp:<pt> " and it; null for none). Answers carry
    // the same lines under the offer's payload type.
    bool offered;
    const char* fmtp;
    // Texts a dynamic payload's rtpmap and fmtp attributes are known by,
    // searched in table order (null-ended; null for static-only codecs),
    // and a text the attributes must also hold for this record (iLBC's
    // 20 ms mode), or null.
    const char* const* aliases;
    const char* required;
    QZCodecReadFmtp readFmtp;
    QZCodecCreate create;
    QZCodecDecode decode;
    QZCodecEncode encode;
};

std::span<const QZCodecEntry> CodecTable();

// The entry of a codec number, or null when the engine does not know it.
const QZCodecEntry* FindCodec(int32_t number);

// True when the codec can be negotiated: known and built.
bool IsCodecBuilt(int32_t number);

}  // namespace QZAPI
