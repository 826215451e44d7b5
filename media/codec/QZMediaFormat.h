#pragma once
// Description of one RTP stream of a call, and the two numbering schemes of
// the media engine: internal codec ids and audio format codes of local audio.
#include <cstdint>
#include <string_view>

namespace QZAPI {

// Internal codec ids. 0 means the static payload type decides.
enum : uint8_t {
    QZ_CODEC_BY_PAYLOAD = 0,
    QZ_CODEC_G726_16 = 96,
    QZ_CODEC_G726_24 = 97,
    QZ_CODEC_G726_32 = 98,
    QZ_CODEC_G726_40 = 99,
    QZ_CODEC_SPEEX = 102,
    QZ_CODEC_ILBC_20 = 103,
    QZ_CODEC_ILBC_30 = 104,
    QZ_CODEC_AMR = 105,
    QZ_CODEC_H263_1998 = 115,
    QZ_CODEC_H264 = 124,
};

// Static RTP payload types the engine knows (RFC 3551).
enum : int32_t {
    QZ_PT_PCMU = 0,
    QZ_PT_G721 = 2,
    QZ_PT_GSM = 3,
    QZ_PT_G723 = 4,
    QZ_PT_PCMA = 8,
    QZ_PT_G729 = 18,
    QZ_PT_H263 = 34,
};

// Audio format codes of local audio: DSP frames, files, conversions.
enum : int32_t {
    QZ_AUDIO_MULAW = 3,
    QZ_AUDIO_ALAW = 4,
    QZ_AUDIO_PCM16 = 5,
    QZ_AUDIO_LINEAR16 = 7,
    QZ_AUDIO_GSM = 8,
    QZ_AUDIO_G726_16 = 9,
    QZ_AUDIO_G726_24 = 10,
    QZ_AUDIO_G726_32 = 11,
    QZ_AUDIO_G726_40 = 12,
    QZ_AUDIO_G729 = 13,
};

enum : int32_t { QZ_MEDIA_AUDIO = 0, QZ_MEDIA_VIDEO = 1 };

struct QZMediaFormat {
    int32_t media_kind = QZ_MEDIA_AUDIO;
    int32_t payload_type = 0;
    uint8_t codec_id = QZ_CODEC_BY_PAYLOAD;
    int32_t clock_rate = 0;
    int32_t bit_rate = 0;
    int32_t frame_bytes = 0;  // payload bytes of one frame
    int32_t frame_ms = 0;
    int32_t bits_per_sample = 0;
    int32_t h263_qcif = 0;
    int32_t h263_cif = 0;
    int32_t h263_i = 0;
    int32_t h263_j = 0;
    int32_t h263_t = 0;
    char h264_profile_level_id[80] = {};
    int32_t h264_packetization_mode = 0;
    int32_t h264_max_mbps = 0;
    // AMR payload layout of RFC 4867: 1 octet-aligned ("octet-align=1" in
    // the fmtp text), 0 bandwidth-efficient, the RFC's default.
    int32_t amr_octet_align = 0;
};

// Fills `format` for a supported payload type and format text and returns
// true; false (record partly filled) otherwise. The text is the format number
// alone, or the format's "rtpmap:" and "fmtp:" attribute texts joined with
// CR LF. A codec this build cannot code is not supported.
bool ParseMediaFormat(int32_t payload_type, std::string_view text, QZMediaFormat* format);

// The codec of a format as one number: its codec id, or its payload type
// when the id is QZ_CODEC_BY_PAYLOAD. This is also the numbering of the
// preferred-codec list.
inline int32_t CodecNumber(const QZMediaFormat& f) {
    return f.codec_id != QZ_CODEC_BY_PAYLOAD ? f.codec_id : f.payload_type;
}

}  // namespace QZAPI
