/*
 * Turns the SDP elements of a parsed message into what a call works with: a media line's port and
 * address, codec candidates, direction, packet time and the telephone-event payload. The readers
 * go through the occurrences of an element by index and keep nothing between calls, so they may be
 * called in any order. ReadSdpFormats relies on LeadingNumber twice, once for the number on the m=
 * line and once, through IsAttributeOf, to find the attributes written for that number.
 */
#include "sip/sdp_reading.h"

#include <string_view>

#include "base/ascii.h"
#include "sipstack/sip_defs.h"
#include "sipstack/sip_grammar.h"
#include "sipstack/sip_helpers.h"
#include "sipstack/sip_msg.h"

namespace QZSIPAPI {

namespace {

// A decimal number at the start of the text, with its length; -1 when none.
int LeadingNumber(std::string_view text, size_t& length) {
    int value = 0;
    length = 0;
    // Nine digits at most keep the value within an int (999999999). A longer run stops there, so
    // "1234567890" gives length 9 and callers see that text is left over.
    while (length < text.size() && text[length] >= '0' && text[length] <= '9' && length < 9)
        value = value * 10 + (text[length++] - '0');
    return length > 0 ? value : -1;
}

// True when the attribute is "<prefix><payload>" followed by a blank or its end.
bool IsAttributeOf(std::string_view attribute, std::string_view prefix, int32_t payload) {
    if (attribute.substr(0, prefix.size()) != prefix) return false;
    std::string_view rest = attribute.substr(prefix.size());
    size_t length = 0;
    // The whole number is compared, not a prefix: for payload 9, "rtpmap:97 x" reads 97 and fails.
    // For payload 101, "fmtp:101 0-15" reads three digits, finds the blank and matches.
    if (LeadingNumber(rest, length) != payload) return false;
    return length == rest.size() || rest[length] == ' ';
}



} // namespace

// Stops at the first line of the type and leaves out untouched when there is none.
bool FindSdpMediaLine(const sip_msg& message, const char* type, SdpMediaLine& out) {
    const int count = message.GetIECount(QZ_IE_SDP_MEDIA_TYPE);
    for (int i = 0; i < count; ++i) {
        if (!QZAPI::EqualsNoCaseAscii(message.IEValue(QZ_IE_SDP_MEDIA_TYPE, i), type)) continue;
        out.index = i;
        out.hasPort = sipgrammar::ReadPort(message.IEValue(QZ_IE_SDP_MEDIA_PORT, i), out.port);
        // Clears the port because the caller's out may still hold one from an earlier read.
        if (!out.hasPort) out.port = 0;
        std::string_view address = message.IEValue(QZ_IE_SDP_CONNECTION_ADDRESS, i);
        if (address.empty() && i != 0) address = message.IEValue(QZ_IE_SDP_CONNECTION_ADDRESS, 0);
        out.address = std::string(address);
        return true;
    }
    return false;
}

std::vector<SdpFormat> ReadSdpFormats(const sip_msg& message, uint32_t formatsElement,
                                      uint32_t attributesElement) {
    std::vector<SdpFormat> formats;
    const int count = message.GetIECount(formatsElement);
    const int attributes = message.GetIECount(attributesElement);
    for (int i = 0; i < count; ++i) {
        SdpFormat f;
        f.text = std::string(message.IEValue(formatsElement, i));
        size_t length = 0;
        f.payload = LeadingNumber(f.text, length);
        // A format that is not a number throughout stays in the list as unknown, which keeps the
        // order of the m= line. "8x" ends here with payload 8, because only one of its two
        // characters was read.
        if (f.payload < 0 || length != f.text.size()) {
            formats.push_back(std::move(f));
            continue;
        }
        f.known = QZAPI::ParseMediaFormat(f.payload, f.text, &f.format);
        // The number alone was not enough, so its attributes are joined in message order, one per
        // line, and parsed as a second try. Without any attribute the format stays unknown.
        if (!f.known) {
            std::string joined;
            for (int a = 0; a < attributes; ++a) {
                const std::string_view attribute = message.IEValue(attributesElement, a);
                if (!IsAttributeOf(attribute, "rtpmap:", f.payload) &&
                    !IsAttributeOf(attribute, "fmtp:", f.payload))
                    continue;
                if (!joined.empty()) joined.append("\r\n");
                joined.append(attribute);
            }
            // Starts again from a default format, so nothing the first try may have written is
            // mixed in.
            f.format = QZAPI::QZMediaFormat();
            f.known = !joined.empty() && QZAPI::ParseMediaFormat(f.payload, joined, &f.format);
        }
        formats.push_back(std::move(f));
    }
    return formats;
}

// Both outputs are set before the scan, so the caller's old values never survive. When several
// attributes name a direction or a ptime, the last one wins.
void ReadSdpDirection(const sip_msg& message, uint32_t attributesElement, int32_t& direction,
                      int32_t& ptime) {
    direction = 0;
    ptime = 20;
    const int count = message.GetIECount(attributesElement);
    for (int i = 0; i < count; ++i) {
        const std::string_view a = message.IEValue(attributesElement, i);
        if (a == "sendonly") {
            direction = 2;
        } else if (a == "recvonly") {
            direction = 1;
        } else if (a == "inactive") {
            direction = 3;
        } else if (a.substr(0, 6) == "ptime:") {
            size_t length = 0;
            // "ptime:30" gives 30, while "ptime:0" and "ptime:" (read as -1) both fall back to 20.
            const int value = LeadingNumber(a.substr(6), length);
            ptime = value > 0 ? value : 20;
        }
    }
}

int32_t FindTelephoneEventPayload(const sip_msg& message) {
    const int count = message.GetIECount(QZ_IE_SDP_MEDIA_ATTR_RTPMAP);
    for (int i = 0; i < count; ++i) {
        const std::string_view a = message.IEValue(QZ_IE_SDP_MEDIA_ATTR_RTPMAP, i);
        // The first attribute naming telephone-event decides the result; later ones are not looked
        // at.
        if (a.find("telephone-event") == std::string_view::npos) continue;
        return SdpRtpmapPayload(a);
    }
    return -1;
}

bool HasSilenceSuppOn(const sip_msg& message) {
    const int count = message.GetIECount(QZ_IE_SDP_MEDIA_ATTR_RTPMAP);
    for (int i = 0; i < count; ++i) {
        const std::string_view a = message.IEValue(QZ_IE_SDP_MEDIA_ATTR_RTPMAP, i);
        if (a.find("silenceSupp:on") != std::string_view::npos) return true;
        if (a.find("silenceSupp:off") != std::string_view::npos) return false;
    }
    return false;
}

// Adds audio and video formats, so an offer with video alone is not taken for a missing one.
int CountSdpFormats(const sip_msg& message) {
    return message.GetIECount(QZ_IE_SIP_PAYLOAD) + message.GetIECount(QZ_IE_SIP_PAYLOAD_VIDEO);
}

} // namespace QZSIPAPI
