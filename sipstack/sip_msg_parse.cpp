// The SIP text parser: cutting a received text into lines, the start line,
// the header dispatch and the body rule (RFC 3261 7, 18.3).

#include <algorithm>
#include <array>
#include <iterator>
#include <cstdint>
#include <cstring>

#include "base/ascii.h"
#include "base/log.h"
#include "sipstack/sip_grammar.h"
#include "sipstack/sip_helpers.h"
#include "sipstack/sip_msg.h"
#include "sipstack/sip_text.h"

namespace QZSIPAPI {

namespace {

using siptext::ContainsNoCase;

enum class Header {
    From, To, CallId, CSeq, Contact, ContentType, ContentLength, Date, MaxForwards, UserAgent,
    AcceptLanguage, Allow, Supported, Replaces, Reason, Via, Expires, Route, RecordRoute,
    WWWAuthenticate, Authorization, ProxyAuthenticate, ProxyAuthorization, ReferTo,
    ReferredBy, Event, SubscriptionState, Accept, Unknown,
};

struct HeaderName {
    std::string_view name;  // compared ignoring case
    Header header;
};

// Full names and the compact forms of RFC 3261 7.3.3 that the stack reads,
// in lower case and shortest first, so a look-up compares only names of
// its length.
constexpr HeaderName kHeaders[] = {
    {"f", Header::From},
    {"t", Header::To},
    {"i", Header::CallId},
    {"m", Header::Contact},
    {"c", Header::ContentType},
    {"l", Header::ContentLength},
    {"k", Header::Supported},
    {"v", Header::Via},
    {"r", Header::ReferTo},
    {"b", Header::ReferredBy},
    {"o", Header::Event},
    {"to", Header::To},
    {"via", Header::Via},
    {"from", Header::From},
    {"cseq", Header::CSeq},
    {"date", Header::Date},
    {"allow", Header::Allow},
    {"route", Header::Route},
    {"event", Header::Event},
    {"reason", Header::Reason},
    {"accept", Header::Accept},
    {"call-id", Header::CallId},
    {"contact", Header::Contact},
    {"expires", Header::Expires},
    {"replaces", Header::Replaces},
    {"refer-to", Header::ReferTo},
    {"supported", Header::Supported},
    {"user-agent", Header::UserAgent},
    {"referred-by", Header::ReferredBy},
    {"content-type", Header::ContentType},
    {"max-forwards", Header::MaxForwards},
    {"record-route", Header::RecordRoute},
    {"authorization", Header::Authorization},
    {"content-length", Header::ContentLength},
    {"accept-language", Header::AcceptLanguage},
    {"www-authenticate", Header::WWWAuthenticate},
    {"proxy-authenticate", Header::ProxyAuthenticate},
    {"subscription-state", Header::SubscriptionState},
    {"proxy-authorization", Header::ProxyAuthorization},
};
constexpr size_t kLongestHeader = 19;

// kFirstOfSize[n] is the position of the first name of n or more characters.
constexpr auto kFirstOfSize = [] {
    std::array<uint8_t, kLongestHeader + 2> first{};
    size_t pos = 0;
    for (size_t n = 0; n < first.size(); ++n) {
        while (pos < std::size(kHeaders) && kHeaders[pos].name.size() < n) ++pos;
        first[n] = static_cast<uint8_t>(pos);
    }
    return first;
}();
static_assert(std::is_sorted(std::begin(kHeaders), std::end(kHeaders),
                             [](const HeaderName& a, const HeaderName& b) {
                                 return a.name.size() < b.name.size();
                             }));
static_assert(kHeaders[std::size(kHeaders) - 1].name.size() == kLongestHeader);

// `name` equals the lower-case `known` of its size, ignoring case. Setting
// bit 0x20 lowers a letter; the known names hold letters and '-' only, and
// the one other character that bit turns into one of those is CR, which a
// control check refuses. Eight characters at a time.
bool SameName(std::string_view name, std::string_view known) {
    constexpr uint64_t kLower = 0x2020202020202020ULL;
    constexpr uint64_t kTops = 0x8080808080808080ULL;
    size_t i = 0;
    for (; i + 8 <= known.size(); i += 8) {
        uint64_t a = 0;
        uint64_t b = 0;
        std::memcpy(&a, name.data() + i, 8);
        std::memcpy(&b, known.data() + i, 8);
        const bool control = ((a - kLower) & ~a & kTops) != 0;  // a byte below ' '
        if ((a | kLower) != b || control) return false;
    }
    for (; i < known.size(); ++i)
        if ((name[i] | 0x20) != known[i] || name[i] < ' ') return false;
    return true;
}

Header LookupHeader(std::string_view name) {
    if (name.empty() || name.size() > kLongestHeader) return Header::Unknown;
    for (size_t i = kFirstOfSize[name.size()]; i < kFirstOfSize[name.size() + 1]; ++i)
        if (SameName(name, kHeaders[i].name)) return kHeaders[i].header;
    return Header::Unknown;
}

// The next blank-separated token of `rest`, which moves past it and the blank.
std::string_view NextToken(std::string_view& rest) {
    const size_t blank = rest.find(' ');
    std::string_view token = rest.substr(0, blank);
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    return token;
}

// A status code is exactly three digits from 100 to 699.
bool ValidStatus(std::string_view code, uint32_t& status) {
    uint64_t value = 0;
    if (code.size() != 3 || !siptext::ParseUnsigned(code, 999, value)) return false;
    if (value < 100 || value > 699) return false;
    status = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

const char* sip_msg::Parse(const char* text, QZSIPEvent* event) {
    if (!text) return nullptr;
    const std::string_view all(text);
    if (all.empty()) {
        Clear();
        if (event) event->code = event->type = 0;
        return text + 1;
    }
    return text + ParseText(all, event);
}

size_t sip_msg::Parse(std::string_view all, QZSIPEvent* event) {
    // A view stops at the first NUL, as a terminated text does.
    if (const size_t nul = all.find('\0'); nul != std::string_view::npos) all = all.substr(0, nul);
    return ParseText(all, event);
}

size_t sip_msg::ParseText(std::string_view all, QZSIPEvent* event) {
    QZSIPEvent local;
    if (!event) event = &local;
    Clear();
    event->code = 0;
    event->type = 0;
    if (all.empty()) return 0;
    // One copy of the text: every value read from it unchanged is a view
    // into this copy.
    m_text.assign(all);
    return ParseLines(m_text, event);
}

size_t sip_msg::ParseLines(std::string_view all, QZSIPEvent* event) {
    m_parseFault = {};
    m_viaRefused = false;
    std::string scratch;
    int lineNumber = 0;
    int mediaKind = QZ_SDP_MEDIA_AUDIO;
    size_t pos = 0;
    while (pos < all.size()) {
        // The start line is never folded; a header line may be. Most lines
        // need no normalising: they are read where they stand.
        bool plain = false;
        const size_t next = siptext::ScanLine(all, pos, lineNumber > 0, plain);
        const std::string_view raw = all.substr(pos, next - pos);
        const std::string_view line =
            plain ? siptext::StripLineEnd(raw) : siptext::NormaliseLine(raw, scratch);
        pos = next;
        if (line.empty()) {
            if (lineNumber == 0) continue;
            return ParseBody(all, pos, event, lineNumber, mediaKind);
        }
        ++lineNumber;
        if (lineNumber > 1) {
            ParseHeaderLine(line, raw);
            continue;
        }
        if (!ContainsNoCase(line, "SIP/2.0")) {
            event->code = QZ_EVENT_SIP_EXTERNAL_MESSAGE;
            event->type = static_cast<uint32_t>(all.size());
            AddIE(QZ_IE_SIP_EXTERNAL_TEXT, 0, all);
            return pos;
        }
        ParseStartLine(line, event);
    }
    return pos;
}

int sip_msg::BodyKind() const {
    const std::string_view type = IEValue(QZ_IE_SIP_CONTENT_TYPE);
    if (ContainsNoCase(type, "sdp")) return QZ_SIP_BODY_SDP;
    if (ContainsNoCase(type, "dtmf-relay")) return QZ_SIP_BODY_DTMF_RELAY;
    if (ContainsNoCase(type, "simple-message-summary")) return QZ_SIP_BODY_MESSAGE_SUMMARY;
    if (ContainsNoCase(type, "message/sipfrag")) return QZ_SIP_BODY_SIPFRAG;
    if (ContainsNoCase(type, "application/pidf+xml") ||
        ContainsNoCase(type, "application/dialog-info+xml"))
        return QZ_SIP_BODY_PIDF;
    if (ContainsNoCase(type, "text/plain") && IEValue(QZ_IE_SIP_REQUEST_LINE_METHOD) == "MESSAGE")
        return QZ_SIP_BODY_TEXT_PLAIN;
    return 0;
}

// Called at the empty line that ends the header part; returns the end of the
// message. The body is exactly Content-Length bytes (cut to what the text
// holds); without Content-Length a typed body runs to the end of the
// datagram (RFC 3261 18.3). A body of a type we do not read is skipped, so
// body text is never taken for header lines.
size_t sip_msg::ParseBody(std::string_view all, size_t bodyStart, QZSIPEvent* event,
                          int& lineNumber, int& mediaKind) {
    const size_t remaining = all.size() - bodyStart;
    size_t length = 0;
    if (HasIEValue(QZ_IE_SIP_CONTENT_LENGTH, 0)) {
        // RFC 3261 18.3: a length that is no decimal, or longer than what
        // the datagram holds, makes the message malformed; the body read
        // is what the datagram holds.
        // A length that is no decimal leaves the rest of the datagram to
        // this message: nothing after it can be trusted to start another.
        uint32_t declared = 0;
        if (!sipgrammar::ReadContentLength(IEValue(QZ_IE_SIP_CONTENT_LENGTH), UINT32_MAX,
                                           declared)) {
            m_parseFault = "Bad Content-Length";
            declared = UINT32_MAX;
        } else if (declared > remaining) {
            m_parseFault = "Content-Length Exceeds Datagram";
        }
        length = declared < remaining ? static_cast<size_t>(declared) : remaining;
    } else if (HasIEValue(QZ_IE_SIP_CONTENT_TYPE, 0)) {
        length = remaining;
    }
    const std::string_view body = all.substr(bodyStart, length);
    const int kind = body.empty() ? 0 : BodyKind();
    if (kind == 0) return bodyStart + length;
    // The whole message is in the receive trace already: the body is not
    // logged again.
    QZAPI::WriteLog(QZAPI::QZ_LOG_DETAIL, "SIP SDP INFO: %d bytes", static_cast<int>(body.size()));

    // Presence documents and instant-message text keep their lines as sent.
    const bool verbatim = kind == QZ_SIP_BODY_PIDF || kind == QZ_SIP_BODY_TEXT_PLAIN;
    std::string scratch;
    size_t pos = 0;
    while (pos < body.size()) {
        bool plain = false;
        const size_t next = siptext::ScanLine(body, pos, false, plain);
        const std::string_view raw = body.substr(pos, next - pos);
        pos = next;
        const std::string_view line = verbatim || plain ? siptext::StripLineEnd(raw)
                                                        : siptext::NormaliseLine(raw, scratch);
        if (line.empty() && !verbatim) continue;
        ParseLine(++lineNumber, kind, line, event, mediaKind);
    }
    return bodyStart + length;
}

int sip_msg::ParseLine(int lineNumber, int bodyKind, std::string_view line, QZSIPEvent* event,
                       int& mediaKind) {
    if (lineNumber == 1) return ParseStartLine(line, event);
    switch (bodyKind) {
    case QZ_SIP_BODY_HEADERS: return ParseHeaderLine(line, line);
    case QZ_SIP_BODY_SDP: return ParseSdpLine(line, event, mediaKind);
    case QZ_SIP_BODY_DTMF_RELAY: return ParseDtmfRelay(line);
    case QZ_SIP_BODY_MESSAGE_SUMMARY: return ParseMessageSummary(line);
    case QZ_SIP_BODY_SIPFRAG: return ParseSipfrag(line);
    case QZ_SIP_BODY_PIDF: return ParsePidf(line);
    case QZ_SIP_BODY_TEXT_PLAIN: return ParseTextPlain(line);
    default: return 0;
    }
}

int sip_msg::ParseStartLine(std::string_view line, QZSIPEvent* event) {
    QZSIPEvent local;
    if (!event) event = &local;
    std::string_view rest = line;
    const std::string_view first = NextToken(rest);
    const bool status = first.find("SIP/2.0") != std::string_view::npos;
    const std::string_view second = NextToken(rest);
    const std::string_view third = siptext::Trim(rest);
    uint32_t code = 0;
    if (second.empty() || third.empty() || (status && !ValidStatus(second, code))) {
        *event = QZSIPEvent{};
        Clear();
        return -1;
    }
    if (status) {
        event->code = QZ_EVENT_SIP_RESPONSE;
        event->type = code;
        // The version as written when it is the plain one: no copy then.
        AddIE(QZ_IE_SIP_RESPONSE_LINE_PROTVERSION, 0, first == "SIP/2.0" ? first : "SIP/2.0");
        AddIE(QZ_IE_SIP_RESPONSE_LINE_STATUS_CODE, 0, second);
        AddIE(QZ_IE_SIP_RESPONSE_LINE_STATUS_STRING, 0, third);
    } else {
        event->code = QZ_EVENT_SIP_REQUEST;
        event->type = SipMethodCode(first);
        AddIE(QZ_IE_SIP_REQUEST_LINE_METHOD, 0, first);
        AddIE(QZ_IE_SIP_REQUEST_LINE_URI, 0, second);
        AddIE(QZ_IE_SIP_REQUEST_LINE_PROTVERSION, 0, third);
    }
    return 0;
}

// HCOLON = *( SP / HTAB ) ":" SWS (RFC 3261 25.1): blanks may stand on
// both sides of the colon. `line` is normalised, `raw` the line as received.
int sip_msg::ParseHeaderLine(std::string_view line, std::string_view raw) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return 0;
    const std::string_view name = sipgrammar::TrimLws(line.substr(0, colon));
    const std::string_view value = sipgrammar::SkipLws(line.substr(colon + 1));
    switch (LookupHeader(name)) {
    case Header::From: return ParseFrom(value);
    case Header::To: return ParseTo(value);
    case Header::CallId: return ParseCallId(value);
    case Header::CSeq: return ParseCSeq(value);
    case Header::Contact: return ParseContact(value);
    case Header::ContentType: return ParseContentType(value);
    case Header::ContentLength: return ParseContentLength(value);
    case Header::Date: return ParseDate(value);
    case Header::MaxForwards: return ParseMaxForwards(value);
    case Header::UserAgent: return ParseUserAgent(value);
    case Header::AcceptLanguage: return ParseAcceptLanguage(value);
    case Header::Allow: return ParseAllow(value);
    case Header::Supported: return ParseSupported(value);
    case Header::Replaces: return ParseReplaces(value);
    case Header::Reason: return ParseReason(value);
    case Header::Via: return ParseVia(value);
    case Header::Expires: return ParseExpires(value);
    case Header::Route: return ParseRoute(value);
    case Header::RecordRoute: return ParseRecordRoute(value);
    case Header::WWWAuthenticate: return ParseWWWAuthenticate(value);
    case Header::Authorization: return ParseAuthorization(value);
    case Header::ProxyAuthenticate: return ParseProxyAuthenticate(value);
    case Header::ProxyAuthorization: return ParseProxyAuthorization(value);
    case Header::ReferTo: return ParseReferTo(value);
    case Header::ReferredBy: return ParseReferredBy(value);
    case Header::Event: return ParseEvent(value);
    case Header::SubscriptionState: return ParseSubscriptionState(value);
    case Header::Accept: return ParseAccept(value);
    case Header::Unknown: return KeepOtherHeader(raw);
    }
    return 0;
}

}  // namespace QZSIPAPI
