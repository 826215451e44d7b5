#include "sip/sdp_codec_lines.h"

#include <cstdio>

#include "media/codec/codec_table.h"

namespace QZSIPAPI {

namespace {

std::string Line(const char* format, int32_t value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

// "rtpmap:<pt> <name>" and, when the record has one, "fmtp:<pt> <fmtp>".
static void AppendRecordLines(const QZAPI::QZCodecEntry& codec, int32_t payload, const char* fmtp,
                       std::vector<std::string>& lines) {
    lines.push_back("rtpmap:" + std::to_string(payload) + " " + codec.name);
    if (fmtp != nullptr) lines.push_back("fmtp:" + std::to_string(payload) + " " + fmtp);
}

void AppendOfferCodecLines(int32_t entry, std::vector<std::string>& lines) {
    const QZAPI::QZCodecEntry* codec = QZAPI::FindCodec(entry);
    if (codec == nullptr || !codec->built || !codec->offered) return;
    AppendRecordLines(*codec, codec->number, codec->fmtp, lines);
}

void AppendAnswerCodecLines(const QZAPI::QZMediaFormat& format, std::vector<std::string>& lines) {
    const QZAPI::QZCodecEntry* codec = QZAPI::FindCodec(QZAPI::CodecNumber(format));
    if (codec == nullptr || codec->media_kind != QZAPI::QZ_MEDIA_AUDIO) return;
    const char* fmtp = codec->fmtp;
    // G.723.1 answers with the rate it was offered at.
    if (codec->number == QZAPI::QZ_PT_G723)
        fmtp = format.bit_rate == 6300 ? "bitrate=6.3" : "bitrate=5.3";
    AppendRecordLines(*codec, format.payload_type, fmtp, lines);
}

void AppendTelephoneEventLines(int32_t payload, std::vector<std::string>& lines) {
    lines.push_back(Line("rtpmap:%d telephone-event/8000", payload));
    lines.push_back(Line("fmtp:%d 0-15", payload));
}

std::string SdpSessionIdFromSeconds(int seconds) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", seconds % 100);
    return text;
}

std::string SdpVersionText(uint16_t version) {
    char text[8];
    std::snprintf(text, sizeof text, "%03hu", version);
    return text;
}

int PreferredRank(const int32_t* table, size_t size, int32_t codec) {
    for (size_t i = 0; i < size && table[i] != -1; ++i)
        if (table[i] == codec) return static_cast<int>(i);
    return -1;
}

} // namespace QZSIPAPI
