// SDP (RFC 4566) lines v, o, s, c, t, m and a as elements 512 to 643 with
// the format lists 256 and 257, and the SDP writer.

#include <string>
#include <utility>

#include "base/ascii.h"
#include "sipstack/sip_helpers.h"
#include "sipstack/sip_msg.h"
#include "sipstack/sip_text.h"

namespace QZSIPAPI {

namespace {

// Field i of an o=, c= or t= line is held under element i of its array, so the order here is the
// order on the wire for both the parser and the writer. AppendSdp ends a line on the literal last
// numbers, 550 and 643, which must change together with these arrays.
constexpr uint32_t kOrigin[] = {545, 546, 547, 548, 549, 550};
constexpr uint32_t kConnection[] = {641, 642, 643};
constexpr uint32_t kTime[] = {576, 577};

// Cuts at one blank and moves `rest` past it: "0 8 101" gives "0" and leaves "8 101". The last
// field leaves `rest` empty, while two blanks in a row give an empty field with text still to
// come. The result is a view into the caller's line.
std::string_view NextField(std::string_view& rest) {
    const size_t blank = rest.find(' ');
    const std::string_view field = rest.substr(0, blank);
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    return field;
}

bool IsAudio(std::string_view type) { return QZAPI::EqualsNoCaseAscii(type, "audio"); }

void AppendLine(std::string& out, std::string_view a) {
    out.append(a);
    out.append("\r\n");
}

}  // namespace

// `mediaKind` carries state between calls: an m= line sets it and the a= lines after it read it,
// so the caller passes the same variable for the whole body and feeds the lines in order.
int sip_msg::ParseSdpLine(std::string_view line, QZSIPEvent* /*event*/, int& mediaKind) {
    // "s=" alone passes and gives an empty value; a line without '=' in second place is refused.
    if (line.size() < 2 || line[1] != '=') return -1;
    const std::string_view rest = line.substr(2);
    switch (line[0]) {
    case 'v': ParseSdpVersion(rest); return 0;
    case 'o': ParseSdpOrigin(rest); return 0;
    case 's': ParseSdpSessionName(rest); return 0;
    case 'c': ParseSdpConnection(rest); return 0;
    case 't': ParseSdpTime(rest); return 0;
    case 'a': ParseSdpAttribute(rest, mediaKind); return 0;
    case 'm': ParseSdpMedia(rest, mediaKind); return 0;
    // Known line types that are not stored count as parsed; an unknown letter is an error.
    case 'i': case 'u': case 'e': case 'p': case 'b': case 'z': case 'k': case 'r': return 0;
    default: return -1;
    }
}

// Stores up to `count` fields and ignores the rest of the line. A short line or an empty field
// ends it early, still with 0.
int sip_msg::ParseSdpFields(std::string_view rest, const uint32_t* numbers, int count,
                            bool replace) {
    for (int i = 0; i < count; ++i) {
        const std::string_view field = NextField(rest);
        if (field.empty()) break;
        const int32_t r = replace ? PutIE(numbers[i], 0, field) : AddIE(numbers[i], 0, field);
        // After a refused field the remaining ones are skipped, so they do not end up beside
        // values from another line.
        if (r != QZ_SIP_OK) break;
    }
    return 0;
}

int sip_msg::ParseSdpVersion(std::string_view rest) {
    AddIE(QZ_IE_SDP_VERSION, 0, rest);
    return 0;
}

int sip_msg::ParseSdpOrigin(std::string_view rest) { return ParseSdpFields(rest, kOrigin, 6, false); }

int sip_msg::ParseSdpSessionName(std::string_view rest) {
    AddIE(QZ_IE_SDP_SESSION_NAME, 0, rest);
    return 0;
}

// One connection is kept: the session-level line, except that a line inside
// the first audio media section overrides it (RFC 4566 5.7), since that is
// where the call's audio goes.
int sip_msg::ParseSdpConnection(std::string_view rest) {
    // ParseSdpMedia has already stored the type of the section this line stands in, so that type
    // is the last one held. With no m= line yet the count is 0 and the line is session level.
    const int media = GetIECount(QZ_IE_SDP_MEDIA_TYPE);
    bool firstAudio = media > 0 && IsAudio(IEValue(QZ_IE_SDP_MEDIA_TYPE, media - 1));
    // An earlier audio section cancels the override: for video, audio the second section replaces
    // the connection, for audio, audio it does not.
    for (int i = 0; firstAudio && i < media - 1; ++i)
        if (IsAudio(IEValue(QZ_IE_SDP_MEDIA_TYPE, i))) firstAudio = false;
    return ParseSdpFields(rest, kConnection, 3, firstAudio);
}

int sip_msg::ParseSdpTime(std::string_view rest) { return ParseSdpFields(rest, kTime, 2, false); }

int sip_msg::ParseSdpAttribute(std::string_view rest, int mediaKind) {
    // The whole attribute text is kept, rtpmap or not, and appended after those of the same kind,
    // which preserves their order for the writer.
    const uint32_t number = mediaKind == QZ_SDP_MEDIA_VIDEO ? QZ_IE_SDP_MEDIA_ATTR_RTPMAP_VIDEO
                                                            : QZ_IE_SDP_MEDIA_ATTR_RTPMAP;
    AddIE(number, GetIECount(number), rest);
    return 0;
}

int sip_msg::ParseSdpMedia(std::string_view rest, int& mediaKind) {
    std::string_view fields = rest;
    const std::string_view type = NextField(fields);
    const std::string_view port = NextField(fields);
    const std::string_view transport = NextField(fields);
    // Checked before anything is stored, so an incomplete line leaves both the elements and
    // `mediaKind` as they were.
    if (type.empty() || port.empty() || transport.empty()) return 0;
    // Taken before the type is added, because that raises the count: type, port, port count and
    // transport of one line must share index k.
    const int k = GetIECount(QZ_IE_SDP_MEDIA_TYPE);
    AddIE(QZ_IE_SDP_MEDIA_TYPE, k, type);
    mediaKind = QZAPI::EqualsNoCaseAscii(type, "video") ? QZ_SDP_MEDIA_VIDEO : QZ_SDP_MEDIA_AUDIO;
    // "49170/2" is stored as port "49170" and port count "2"; without a slash the whole field is
    // the port.
    const size_t slash = port.find('/');
    AddIE(QZ_IE_SDP_MEDIA_PORT, k, port.substr(0, slash));
    if (slash != std::string_view::npos) {
        const std::string_view count = port.substr(slash + 1);
        AddIE(QZ_IE_SDP_MEDIA_NUMBER_OF_PORTS, k, count.substr(0, count.find('/')));
    }
    AddIE(QZ_IE_SDP_MEDIA_TRANSPORT, k, transport);
    const uint32_t formats =
        mediaKind == QZ_SDP_MEDIA_VIDEO ? QZ_IE_SIP_PAYLOAD_VIDEO : QZ_IE_SIP_PAYLOAD;
    // What is left of the line is the format list: "0 8 101" fills indexes 0, 1 and 2, stopping at
    // QZ_SIP_IE_MAX_VALUES.
    for (int j = 0; j < QZ_SIP_IE_MAX_VALUES && !fields.empty(); ++j)
        AddIE(formats, j, NextField(fields));
    return 0;
}

// Builds into a local string, so `out` keeps its old content on failure.
int sip_msg::EncodeSdp(std::string& out) const {
    std::string sdp;
    sdp.reserve(256);
    if (AppendSdp(sdp) != 0) return -1;
    out = std::move(sdp);
    return 0;
}

int sip_msg::AppendSdp(std::string& sdp) const {
    auto has = [this](std::initializer_list<uint32_t> numbers) {
        for (uint32_t n : numbers)
            if (!HasIEValue(n, 0)) return false;
        return true;
    };
    // All checks come before the first append, so a failure adds nothing to `sdp`.
    if (!has({512, 545, 546, 547, 548, 549, 550, 641, 642, 643, 576, 577, 593}) ||
        !FindIE(QZ_IE_SDP_MEDIA_PORT) || !FindIE(QZ_IE_SDP_MEDIA_TRANSPORT))
        return -1;

    sdp.append("v=").append(IEValue(512)).append("\r\n");
    sdp.append("o=");
    for (uint32_t n : kOrigin) sdp.append(IEValue(n)).append(n == 550 ? "\r\n" : " ");
    sdp.append("s=").append(IEValue(QZ_IE_SDP_SESSION_NAME)).append("\r\n");
    sdp.append("c=");
    for (uint32_t n : kConnection) sdp.append(IEValue(n)).append(n == 643 ? "\r\n" : " ");
    sdp.append("t=").append(IEValue(576)).append(" ").append(IEValue(577)).append("\r\n");

    // The format list (explicit, or else the formats named by the rtpmap
    // lines) ends the media line; the attribute lines follow it.
    auto media = [this, &sdp](uint32_t attrs, uint32_t formats) {
        const int count = GetIECount(attrs);
        if (FindIE(formats)) {
            const int n = GetIECount(formats);
            for (int i = 0; i < n; ++i) sdp.append(" ").append(IEValue(formats, i));
        } else {
            // An attribute for which SdpRtpmapPayload gives a negative number names no format, yet
            // it is still written as an a= line below.
            for (int i = 0; i < count; ++i)
                if (const int payload = SdpRtpmapPayload(IEValue(attrs, i)); payload >= 0)
                    sdp.append(" ").append(std::to_string(payload));
        }
        // Ends the m= line that the loop below left open, so it has to come before the first
        // attribute.
        sdp.append("\r\n");
        for (int i = 0; i < count; ++i) AppendLine(sdp.append("a="), IEValue(attrs, i));
    };
    const int lines = GetIECount(QZ_IE_SDP_MEDIA_TYPE);
    for (int i = 0; i < lines; ++i) {
        const std::string_view type = IEValue(QZ_IE_SDP_MEDIA_TYPE, i);
        sdp.append("m=").append(type).append(" ").append(IEValue(QZ_IE_SDP_MEDIA_PORT, i));
        if (HasIEValue(QZ_IE_SDP_MEDIA_NUMBER_OF_PORTS, i))
            sdp.append("/").append(IEValue(QZ_IE_SDP_MEDIA_NUMBER_OF_PORTS, i));
        sdp.append(" ").append(IEValue(QZ_IE_SDP_MEDIA_TRANSPORT, i));
        // `media` finishes the line itself; a type that is neither audio nor video gets only the
        // line end, without formats or attributes.
        if (IsAudio(type))
            media(QZ_IE_SDP_MEDIA_ATTR_RTPMAP, QZ_IE_SIP_PAYLOAD);
        else if (QZAPI::EqualsNoCaseAscii(type, "video"))
            media(QZ_IE_SDP_MEDIA_ATTR_RTPMAP_VIDEO, QZ_IE_SIP_PAYLOAD_VIDEO);
        else
            sdp.append("\r\n");
    }
    return 0;
}

}  // namespace QZSIPAPI
