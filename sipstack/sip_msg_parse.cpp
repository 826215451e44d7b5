// The SIP text parser: cutting a received text into lines, the start line,
// the header dispatch and the body rule (RFC 3261 7, 18.3).

#include <algorithm>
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
    std::string_view name;  // with its colon, compared ignoring case
    Header header;
};

// Full names and the compact forms of RFC 3261 7.3.3 that the stack reads.
constexpr HeaderName kHeaders[] = {
    {"From:", Header::From},
    {"f:", Header::From},
    {"To:", Header::To},
    {"t:", Header::To},
    {"Call-Id:", Header::CallId},
    {"i:", Header::CallId},
    {"Cseq:", Header::CSeq},
    {"Contact:", Header::Contact},
    {"m:", Header::Contact},
    {"Content-Type:", Header::ContentType},
    {"c:", Header::ContentType},
    {"Content-Length:", Header::ContentLength},
    {"l:", Header::ContentLength},
    {"Date:", Header::Date},
    {"Max-Forwards:", Header::MaxForwards},
    {"User-Agent:", Header::UserAgent},
    {"Accept-Language:", Header::AcceptLanguage},
    {"Allow:", Header::Allow},
    {"Supported:", Header::Supported},
    {"k:", Header::Supported},
    {"Replaces:", Header::Replaces},
    {"Reason:", Header::Reason},
    {"Via:", Header::Via},
    {"v:", Header::Via},
    {"Expires:", Header::Expires},
    {"Route:", Header::Route},
    {"Record-Route:", Header::RecordRoute},
    {"WWW-Authenticate:", Header::WWWAuthenticate},
    {"Authorization:", Header::Authorization},
    {"Proxy-Authenticate:", Header::ProxyAuthenticate},
    {"Proxy-Authorization:", Header::ProxyAuthorization},
    {"Refer-To:", Header::ReferTo},
    {"r:", Header::ReferTo},
    {"Referred-By:", Header::ReferredBy},
    {"b:", Header::ReferredBy},
    {"Event:", Header::Event},
    {"o:", Header::Event},
    {"Subscription-State:", Header::SubscriptionState},
    {"Accept:", Header::Accept},
};

// `name` without its colon.
Header LookupHeader(std::string_view name) {
    if (name.empty()) return Header::Unknown;
    const char first = QZAPI::AsciiToLower(name[0]);
    for (const HeaderName& h : kHeaders)
        if (h.name.size() == name.size() + 1 && QZAPI::AsciiToLower(h.name[0]) == first &&
            QZAPI::EqualsNoCaseAscii(h.name.substr(0, name.size()), name))
            return h.header;
    return Header::Unknown;
}

// End of the header line that starts at `pos`: a line that begins with SP
// or HTAB continues the one before (RFC 3261 7.3.1 folding).
// The empty line that ends the header part is never continued.
size_t HeaderLineEnd(std::string_view all, size_t pos) {
    const size_t start = pos;
    while (true) {
        const size_t lf = all.find('\n', pos);
        if (lf == std::string_view::npos) return all.size();
        const bool empty = siptext::StripLineEnd(all.substr(start, lf + 1 - start)).empty();
        if (empty || lf + 1 >= all.size() || !sipgrammar::IsWsp(all[lf + 1])) return lf + 1;
        pos = lf + 1;
    }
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
    return text + Parse(all, event);
}

size_t sip_msg::Parse(std::string_view all, QZSIPEvent* event) {
    QZSIPEvent local;
    if (!event) event = &local;
    Clear();
    event->code = 0;
    event->type = 0;
    // A view stops at the first NUL, as a terminated text does.
    if (const size_t nul = all.find('\0'); nul != std::string_view::npos) all = all.substr(0, nul);
    if (all.empty()) return 0;
    // One copy of the text: every value read from it unchanged is a view
    // into this copy.
    m_text.assign(all);
    all = m_text;

    m_parseFault = {};
    m_viaRefused = false;
    std::string scratch;
    int lineNumber = 0;
    int mediaKind = QZ_SDP_MEDIA_AUDIO;
    size_t pos = 0;
    while (pos < all.size()) {
        // The start line is never folded; a header line may be.
        size_t next = all.size();
        if (lineNumber == 0) {
            const size_t lf = all.find('\n', pos);
            if (lf != std::string_view::npos) next = lf + 1;
        } else {
            next = HeaderLineEnd(all, pos);
        }
        const size_t start = pos;
        const std::string_view line = siptext::NormaliseLine(all.substr(pos, next - pos), scratch);
        pos = next;
        if (line.empty()) {
            if (lineNumber == 0) continue;
            return ParseBody(all, pos, event, lineNumber, mediaKind);
        }
        ++lineNumber;
        if (lineNumber == 1 && !ContainsNoCase(line, "SIP/2.0")) {
            event->code = QZ_EVENT_SIP_EXTERNAL_MESSAGE;
            event->type = static_cast<uint32_t>(all.size());
            AddIE(QZ_IE_SIP_EXTERNAL_TEXT, 0, all);
            return pos;
        }
        if (lineNumber == 1)
            ParseStartLine(line, event);
        else
            ParseHeaderLine(line, all.substr(pos - (next - start), next - start));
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
        const size_t lf = body.find('\n', pos);
        const size_t next = lf == std::string_view::npos ? body.size() : lf + 1;
        const std::string_view raw = body.substr(pos, next - pos);
        pos = next;
        const std::string_view line =
            verbatim ? siptext::StripLineEnd(raw) : siptext::NormaliseLine(raw, scratch);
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
        AddIE(QZ_IE_SIP_RESPONSE_LINE_PROTVERSION, 0, "SIP/2.0");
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
