#include "sip/sdp_codec_lines.h"

#include <charconv>
#include <string_view>

#include "media/codec/codec_table.h"

namespace QZSIPAPI {

namespace {

// The number in decimal with leading zeros to at least width digits, as
// "%0*d" prints a number that is not negative (the SDP of every call has
// these, so without a format to parse).
std::string ZeroPadded(uint32_t value, size_t width) {
    char digits[16];
    const auto printed = std::to_chars(digits, digits + sizeof digits, value);
    const std::string_view text(digits, static_cast<size_t>(printed.ptr - digits));
    std::string padded(text.size() < width ? width - text.size() : 0, '0');
    return padded.append(text);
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
    const std::string number = std::to_string(payload);
    lines.push_back("rtpmap:" + number + " telephone-event/8000");
    lines.push_back("fmtp:" + number + " 0-15");
}

std::string SdpSessionIdFromSeconds(int seconds) {
    const int twoDigits = seconds % 100;
    // A clock's seconds are never negative; "%02d" of one would be "-5".
    if (twoDigits < 0) return std::to_string(twoDigits);
    return ZeroPadded(static_cast<uint32_t>(twoDigits), 2);
}

std::string SdpVersionText(uint16_t version) { return ZeroPadded(version, 3); }

int PreferredRank(const int32_t* table, size_t size, int32_t codec) {
    for (size_t i = 0; i < size && table[i] != -1; ++i)
        if (table[i] == codec) return static_cast<int>(i);
    return -1;
}

} // namespace QZSIPAPI
