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

std::string Line(const char* format, int32_t first, int32_t second) {
    char text[64];
    std::snprintf(text, sizeof text, format, first, second);
    return text;
}

} // namespace

void AppendOfferCodecLines(int32_t entry, std::vector<std::string>& lines) {
    if (!QZAPI::IsCodecBuilt(entry)) return;
    switch (entry) {
    case 0: lines.emplace_back("rtpmap:0 PCMU/8000"); break;
    case 3: lines.emplace_back("rtpmap:3 GSM/8000"); break;
    case 4:
        lines.emplace_back("rtpmap:4 g723/8000");
        lines.emplace_back("fmtp:4 bitrate=6.3");
        break;
    case 8: lines.emplace_back("rtpmap:8 PCMA/8000"); break;
    case 18:
        lines.emplace_back("rtpmap:18 g729/8000");
        lines.emplace_back("fmtp:18 annexb=no");
        break;
    case 98: lines.push_back(Line("rtpmap:%d G726-32/8000", 98)); break;
    case 102: lines.push_back(Line("rtpmap:%d speex/8000", 102)); break;
    case 103:
        lines.push_back(Line("rtpmap:%d iLBC/8000", 103));
        lines.push_back(Line("fmtp:%d mode=20", 103));
        break;
    case 104: lines.push_back(Line("rtpmap:%d iLBC/8000", 104)); break;
    case 105: lines.push_back(Line("rtpmap:%d AMR/8000", 105)); break;
    default: break;
    }
}

void AppendAnswerCodecLines(const QZAPI::QZMediaFormat& format, std::vector<std::string>& lines) {
    const int32_t p = format.payload_type;
    switch (format.codec_id) {
    case QZAPI::QZ_CODEC_BY_PAYLOAD:
        switch (p) {
        case 0: lines.emplace_back("rtpmap:0 PCMU/8000"); break;
        case 2: lines.push_back(Line("rtpmap:%d G726-32/8000", 2)); break;
        case 3: lines.emplace_back("rtpmap:3 GSM/8000"); break;
        case 4: lines.emplace_back("rtpmap:4 g723/8000"); break;
        case 8: lines.emplace_back("rtpmap:8 PCMA/8000"); break;
        case 18: lines.emplace_back("rtpmap:18 g729/8000"); break;
        default: break;
        }
        break;
    case QZAPI::QZ_CODEC_G726_16: lines.push_back(Line("rtpmap:%d G726-%d/8000", p, 16)); break;
    case QZAPI::QZ_CODEC_G726_24: lines.push_back(Line("rtpmap:%d G726-%d/8000", p, 24)); break;
    case QZAPI::QZ_CODEC_G726_32: lines.push_back(Line("rtpmap:%d G726-%d/8000", p, 32)); break;
    case QZAPI::QZ_CODEC_G726_40: lines.push_back(Line("rtpmap:%d G726-%d/8000", p, 40)); break;
    case QZAPI::QZ_CODEC_SPEEX: lines.push_back(Line("rtpmap:%d speex/8000", p)); break;
    case QZAPI::QZ_CODEC_ILBC_20:
    case QZAPI::QZ_CODEC_ILBC_30: lines.push_back(Line("rtpmap:%d iLBC/8000", p)); break;
    case QZAPI::QZ_CODEC_AMR: lines.push_back(Line("rtpmap:%d AMR/8000", p)); break;
    default: break;
    }
    if (format.codec_id == QZAPI::QZ_CODEC_BY_PAYLOAD && p == 18) {
        lines.emplace_back("fmtp:18 annexb=no");
    } else if (format.codec_id == QZAPI::QZ_CODEC_ILBC_20) {
        lines.push_back(Line("fmtp:%d mode=20", p));
    } else if (format.codec_id == QZAPI::QZ_CODEC_BY_PAYLOAD && p == 4) {
        lines.emplace_back(format.bit_rate == 6300 ? "fmtp:4 bitrate=6.3" : "fmtp:4 bitrate=5.3");
    }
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
