// The SIP text writer: the start line, then the header lines in element
// order (each group written when its trigger element comes up), then the
// body with its framing. Only full header names are written.

#include <charconv>
#include <cstring>
#include <string>

#include "base/log.h"
#include "sipstack/sip_msg.h"
#include "sipstack/sip_text.h"

namespace QZSIPAPI {

namespace {

void AppendCRLF(std::string& out) { out.append("\r\n"); }

// Names one element per body group, the one whose text the group's writer cannot do without. If it
// is absent, no body is written for that group, even when its other elements are there. Each
// number listed here needs its own case in EncodeBody.
bool IsBodyTrigger(uint32_t number) {
    return number == QZ_IE_SDP_VERSION || number == QZ_IE_DTMF_RELAY_SIGNAL ||
           number == QZ_IE_SIMPLE_MSG_SUM_MSG_WAITING || number == QZ_IE_SIP_FRAG_SIP_VERSION ||
           number == QZ_IE_TEXT_PLAIN_BODY || number == QZ_IE_PIDF_BODY;
}

}  // namespace

// Walks the live elements once and lets each trigger element write its whole header line or body,
// pulling in related elements by number. On -1 the output may already hold the first pieces of a
// start line, so the caller must not send it. EncodeBody ends the header part with a blank line,
// so elements that start a header must have lower numbers than the body triggers.
int sip_msg::Encode(std::string& out) {
    out.clear();
    out.reserve(EncodedSizeHint());
    if (EncodeStartLine(out) != 0) return -1;
    bool bodyWritten = false;
    // In number order. Only elements with an index slot start a line or a
    // body. Writing credentials may add elements, always after the current
    // one: the bits are read again after each.
    for (size_t word = 0; word < kIndexWords; ++word) {
        unsigned bit = 0;
        // The mask keeps just the bits above the current one: for bit 5, 2 << 5 is 64, less 1 is
        // 63, and its complement clears bits 0 to 5. For bit 63 the shift overflows to 0, the mask
        // clears the whole word and the loop ends.
        for (uint64_t bits = m_present[word]; bits != 0;
             bits = m_present[word] & ~((uint64_t{2} << bit) - 1)) {
            bit = static_cast<unsigned>(std::countr_zero(bits));
            // The number is read from the element because slots are packed and differ from
            // numbers: element 512, for example, sits in slot 146, which is word 2, bit 18.
            const uint32_t number = m_table->byNumber[word * 64 + bit]->m_number;
            if (IsBodyTrigger(number)) {
                // A message carries one body: later groups would corrupt the framing.
                if (!bodyWritten)
                    bodyWritten = EncodeBody(out, number);
                else
                    QZAPI::WriteLog(QZAPI::QZ_LOG_WARNING,
                                    "SIP message has a second body (element %u); not written", number);
                continue;
            }
            // The results are ignored on purpose of the format: a header that lacks a required
            // value is left out and the message still goes on. Elements such as the tags or the
            // Via branch reach the default case, as the writer of their trigger element has put
            // them in its line.
            switch (number) {
            case QZ_IE_SIP_VIA_PROTOCOL: EncodeVia(out); break;
            case QZ_IE_SIP_TO: EncodeTo(out); break;
            case QZ_IE_SIP_FROM: EncodeFrom(out); break;
            case QZ_IE_SIP_CALLID: EncodeCallId(out); break;
            case QZ_IE_SIP_CONTACT: EncodeContact(out); break;
            case QZ_IE_SIP_MAX_FORWARDS: EncodeMaxForwards(out); break;
            case QZ_IE_SIP_EXPIRES: EncodeExpires(out); break;
            case QZ_IE_SIP_USER_AGENT: EncodeUserAgent(out); break;
            case QZ_IE_SIP_ALLOW: EncodeAllow(out); break;
            case QZ_IE_SIP_CSEQ_NUMBER: EncodeCSeq(out); break;
            case QZ_IE_SIP_RECORD_ROUTE: EncodeRecordRoute(out); break;
            case QZ_IE_SIP_ROUTE: EncodeRoute(out); break;
            case QZ_IE_SIP_REFER_TO: EncodeReferTo(out); break;
            case QZ_IE_SIP_REFERRED_BY: EncodeReferredBy(out); break;
            case QZ_IE_SIP_EVENT: EncodeEvent(out); break;
            case QZ_IE_SIP_SUBSCRIPTION_STATE: EncodeSubscriptionState(out); break;
            case QZ_IE_SIP_ACCEPT: EncodeAccept(out); break;
            case QZ_IE_SIP_DATE: EncodeDate(out); break;
            case QZ_IE_SIP_ACCEPT_LANGUAGE: EncodeAcceptLanguage(out); break;
            case QZ_IE_SIP_SUPPORT: EncodeSupported(out); break;
            case QZ_IE_SIP_REPLACES: EncodeReplaces(out); break;
            case QZ_IE_SIP_REASON: EncodeReason(out); break;
            case QZ_IE_SIP_EXTRA_HEADERS: EncodeExtraHeaders(out); break;
            case QZ_IE_SIP_OTHER_HEADERS: EncodeOtherHeaders(out); break;
            case QZ_IE_SIP_PROXY_AUTH_REQ_TYPE: EncodeProxyAuthenticate(out); break;
            case QZ_IE_SIP_PROXY_AUTH_RESP_TYPE: EncodeProxyAuthorization(out); break;
            case QZ_IE_SIP_WWW_AUTH_REQ_TYPE: EncodeWWWAuthenticate(out); break;
            case QZ_IE_SIP_WWW_AUTH_RESP_TYPE: EncodeAuthorization(out); break;
            case QZ_IE_SIP_CONTENT_TYPE: EncodeContentType(out); break;
            default: break;
            }
        }
    }
    // Reached with no body when there was no trigger or when the body writers failed. The blank
    // line is still needed then, as it ends the header part.
    if (!bodyWritten) out.append("Content-Length: 0\r\n\r\n");
    return 0;
}

// Each value with its separator, and a header name's room for each element
// (most of the longer names carry several values).
size_t sip_msg::EncodedSizeHint() const {
    // Estimates one element: three values of 10, 20 and 30 characters give 16 + 12 + 60 = 88. A
    // low estimate costs a reallocation, not correctness, because the string still grows when
    // needed.
    auto room = [](const sip_ie* ie) {
        size_t n = 16 + 4 * static_cast<size_t>(ie->m_used) + ie->m_first.size();
        // Value 0 lives in m_first and value i in m_rest[i - 1], so an element without the later
        // block has nothing more to add.
        if (ie->m_rest != nullptr)
            for (int i = 1; i < ie->m_used; ++i) n += ie->m_rest[i - 1].size();
        return n;
    };
    // Word by word: the writer asks for this before every text it writes.
    size_t size = 64;
    // Clearing the lowest set bit of a local copy is enough here, unlike in Encode, because
    // nothing is attached during this walk.
    for (size_t word = 0; word < kIndexWords; ++word)
        for (uint64_t bits = m_present[word]; bits != 0; bits &= bits - 1)
            size += room(m_table->byNumber[word * 64 + static_cast<size_t>(std::countr_zero(bits))]);
    for (const sip_ie* ie : m_unindexed) size += room(ie);
    return size;
}

// The presence of the method element alone decides for a request; if its value is empty the result
// is -1, with no fallback to a response. The three pieces must have consecutive element numbers.
// They are joined by blanks, as in "SIP/2.0 200 OK", and an empty one fails the line after earlier
// pieces have been appended.
int sip_msg::EncodeStartLine(std::string& out) const {
    const bool request = FindIE(QZ_IE_SIP_REQUEST_LINE_METHOD) != nullptr;
    const uint32_t first = request ? QZ_IE_SIP_REQUEST_LINE_METHOD : QZ_IE_SIP_RESPONSE_LINE_PROTVERSION;
    for (uint32_t n = first; n < first + 3; ++n) {
        const std::string_view value = IEValue(n);
        if (value.empty()) return -1;
        out.append(value).append(n < first + 2 ? " " : "\r\n");
    }
    return 0;
}

// Writes value 0 and no later one. `name` must bring its own colon and blank. On -1 nothing has
// been appended, so the header is simply absent.
int sip_msg::EncodeSimpleHeader(std::string& out, std::string_view name, uint32_t number) const {
    const std::string_view value = IEValue(number);
    if (value.empty()) return -1;
    out.append(name).append(value);
    AppendCRLF(out);
    return 0;
}

// Writes one line per Via in index order, which must be kept because responses travel back along
// the Vias from the top one down. The values at the same index in the different Via elements
// belong to the same hop.
int sip_msg::EncodeVia(std::string& out) const {
    if (!FindIE(QZ_IE_SIP_VIA_PROTOCOL)) return -1;
    struct Part {
        uint32_t number;
        std::string_view prefix;
    };
    // The order here is the order on the line. Only the branch gets its parameter name added, so
    // the other parameters must be stored as the complete text that goes between the semicolons.
    static constexpr Part kParts[] = {
        {QZ_IE_SIP_VIA_ADDRESS, ""},  {QZ_IE_SIP_VIA_CID, ""},      {QZ_IE_SIP_VIA_ROUTE_TAG, ""},
        {QZ_IE_SIP_VIA_BRANCH, "branch="}, {QZ_IE_SIP_VIA_PARAM, ""}, {QZ_IE_SIP_VIA_RECEIVED, ""},
        {QZ_IE_SIP_VIA_MADDR, ""},
    };
    // The address element sets the number of lines; a protocol value at an index beyond it is not
    // written.
    const int vias = GetIECount(QZ_IE_SIP_VIA_ADDRESS);
    for (int i = 0; i < vias; ++i) {
        const std::string_view protocol = IEValue(QZ_IE_SIP_VIA_PROTOCOL, i);
        out.append("Via: ").append(protocol.empty() ? "SIP/2.0/UDP" : protocol).append(" ");
        bool first = true;
        for (const Part& p : kParts) {
            const std::string_view value = IEValue(p.number, i);
            if (value.empty()) continue;
            // The separator goes before every part but the first one written, so skipped empty
            // parts leave no stray semicolon: an address "host:5060" and a branch "z9hG4bK1" give
            // "host:5060;branch=z9hG4bK1".
            if (!first) out.append(";");
            out.append(p.prefix).append(value);
            first = false;
        }
        AppendCRLF(out);
    }
    return 0;
}

int sip_msg::EncodeTo(std::string& out) const {
    const std::string_view to = IEValue(QZ_IE_SIP_TO);
    if (to.empty()) return -1;
    out.append("To: ").append(to);
    // The tag is kept apart from the address and joined only here. A request that starts a dialog
    // has no To tag yet, so its absence is no error.
    if (const std::string_view tag = IEValue(QZ_IE_SIP_TO_TAG); !tag.empty())
        out.append(";tag=").append(tag);
    AppendCRLF(out);
    return 0;
}

int sip_msg::EncodeFrom(std::string& out) const {
    const std::string_view from = IEValue(QZ_IE_SIP_FROM);
    if (from.empty()) return -1;
    out.append("From: ").append(from);
    if (const std::string_view tag = IEValue(QZ_IE_SIP_FROM_TAG); !tag.empty())
        out.append(";tag=").append(tag);
    AppendCRLF(out);
    return 0;
}

int sip_msg::EncodeCallId(std::string& out) const {
    const std::string_view callId = IEValue(QZ_IE_SIP_CALLID);
    if (callId.empty()) return -1;
    out.append("Call-ID: ").append(callId);
    // The identifier may be stored in two elements: "a1b2" with host "example" goes out as
    // "a1b2@example", and without a host the first part stands alone.
    if (const std::string_view host = IEValue(QZ_IE_SIP_CALLID_HOST); !host.empty())
        out.append("@").append(host);
    AppendCRLF(out);
    return 0;
}

int sip_msg::EncodeContact(std::string& out) const {
    return EncodeSimpleHeader(out, "Contact: ", QZ_IE_SIP_CONTACT);
}
int sip_msg::EncodeMaxForwards(std::string& out) const {
    return EncodeSimpleHeader(out, "Max-Forwards: ", QZ_IE_SIP_MAX_FORWARDS);
}
int sip_msg::EncodeExpires(std::string& out) const {
    return EncodeSimpleHeader(out, "Expires: ", QZ_IE_SIP_EXPIRES);
}
int sip_msg::EncodeUserAgent(std::string& out) const {
    return EncodeSimpleHeader(out, "User-Agent: ", QZ_IE_SIP_USER_AGENT);
}

// All values share one line, for example "Allow: INVITE, ACK, BYE", in contrast to
// EncodeRouteList, which gives each value a line.
int sip_msg::EncodeAllow(std::string& out) const {
    const int count = GetIECount(QZ_IE_SIP_ALLOW);
    if (count == 0) return -1;
    out.append("Allow: ");
    for (int i = 0; i < count; ++i) {
        if (i) out.append(", ");
        out.append(IEValue(QZ_IE_SIP_ALLOW, i));
    }
    AppendCRLF(out);
    return 0;
}

int sip_msg::EncodeCSeq(std::string& out) const {
    const std::string_view number = IEValue(QZ_IE_SIP_CSEQ_NUMBER);
    const std::string_view method = IEValue(QZ_IE_SIP_CSEQ_METHOD);
    // Both halves are tested before anything is appended, so a missing method cannot leave half a
    // line in the output.
    if (number.empty() || method.empty()) return -1;
    out.append("CSeq: ").append(number).append(" ").append(method);
    AppendCRLF(out);
    return 0;
}

// One header line per value, in index order. The order carries meaning, since it is the sequence
// of proxies a request passes through.
int sip_msg::EncodeRouteList(std::string& out, std::string_view name, uint32_t number) const {
    const int count = GetIECount(number);
    if (count == 0) return -1;
    for (int i = 0; i < count; ++i) {
        out.append(name).append(IEValue(number, i));
        AppendCRLF(out);
    }
    return 0;
}

int sip_msg::EncodeRecordRoute(std::string& out) const {
    return EncodeRouteList(out, "Record-Route: ", QZ_IE_SIP_RECORD_ROUTE);
}
int sip_msg::EncodeRoute(std::string& out) const {
    return EncodeRouteList(out, "Route: ", QZ_IE_SIP_ROUTE);
}
int sip_msg::EncodeReferTo(std::string& out) const {
    return EncodeSimpleHeader(out, "Refer-To: ", QZ_IE_SIP_REFER_TO);
}
int sip_msg::EncodeReferredBy(std::string& out) const {
    return EncodeSimpleHeader(out, "Referred-By: ", QZ_IE_SIP_REFERRED_BY);
}
int sip_msg::EncodeEvent(std::string& out) const {
    return EncodeSimpleHeader(out, "Event: ", QZ_IE_SIP_EVENT);
}
int sip_msg::EncodeSubscriptionState(std::string& out) const {
    return EncodeSimpleHeader(out, "Subscription-State: ", QZ_IE_SIP_SUBSCRIPTION_STATE);
}
int sip_msg::EncodeAccept(std::string& out) const {
    return EncodeSimpleHeader(out, "Accept: ", QZ_IE_SIP_ACCEPT);
}
int sip_msg::EncodeDate(std::string& out) const {
    return EncodeSimpleHeader(out, "Date: ", QZ_IE_SIP_DATE);
}
int sip_msg::EncodeAcceptLanguage(std::string& out) const {
    return EncodeSimpleHeader(out, "Accept-Language: ", QZ_IE_SIP_ACCEPT_LANGUAGE);
}
int sip_msg::EncodeSupported(std::string& out) const {
    return EncodeSimpleHeader(out, "Supported: ", QZ_IE_SIP_SUPPORT);
}
int sip_msg::EncodeReplaces(std::string& out) const {
    return EncodeSimpleHeader(out, "Replaces: ", QZ_IE_SIP_REPLACES);
}
int sip_msg::EncodeReason(std::string& out) const {
    return EncodeSimpleHeader(out, "Reason: ", QZ_IE_SIP_REASON);
}
int sip_msg::EncodeContentType(std::string& out) const {
    return EncodeSimpleHeader(out, "Content-Type: ", QZ_IE_SIP_CONTENT_TYPE);
}

// Lines handed in by the application. An empty piece would end the header
// part early and a CR or NUL inside one would smuggle a line past us, so
// such pieces are dropped.
int sip_msg::EncodeExtraHeaders(std::string& out) const {
    return EncodeHeaderLines(out, QZ_IE_SIP_EXTRA_HEADERS, true);
}

// Received lines the stack does not read go out as they came (RFC 3261
// 16.6: a proxy forwards what it does not understand unchanged).
int sip_msg::EncodeOtherHeaders(std::string& out) const {
    return EncodeHeaderLines(out, QZ_IE_SIP_OTHER_HEADERS, false);
}

int sip_msg::EncodeHeaderLines(std::string& out, uint32_t number, bool collapse) const {
    const int count = GetIECount(number);
    if (count == 0) return -1;
    // Shared by all pieces to save allocations. Each piece is appended before NormaliseLine gets
    // the buffer again, so a result that points into it is still intact when used.
    std::string scratch;
    for (int i = 0; i < count; ++i) {
        const std::string_view value = IEValue(number, i);
        size_t pos = 0;
        // The bound is inclusive so that a value ending in a line feed is handled by one more,
        // empty piece, which is then dropped. For "A: 1\nB: 2" (9 characters) pos goes 0, 5, 10
        // and the loop ends; substr never starts past the end.
        while (pos <= value.size()) {
            size_t lf = value.find('\n', pos);
            if (lf == std::string_view::npos) lf = value.size();
            const std::string_view raw = siptext::StripLineEnd(value.substr(pos, lf - pos));
            // Advanced before the tests below, so that their continue statements move on to the
            // next piece rather than repeat this one.
            pos = lf + 1;
            if (raw.find('\r') != std::string_view::npos || raw.find('\0') != std::string_view::npos)
                continue;
            const std::string_view piece =
                collapse ? siptext::NormaliseLine(raw, scratch) : siptext::Trim(raw);
            if (piece.empty()) continue;
            out.append(piece);
            AppendCRLF(out);
        }
    }
    return 0;
}

// Replaces the body text rather than appending to it. The signal is required; the duration line is
// added only when there is a value for it.
int sip_msg::EncodeDtmfRelay(std::string& body) const {
    if (!HasIEValue(QZ_IE_DTMF_RELAY_SIGNAL, 0)) return -1;
    body.assign("Signal=").append(IEValue(QZ_IE_DTMF_RELAY_SIGNAL)).append("\r\n");
    if (HasIEValue(QZ_IE_DTMF_RELAY_DURATION, 0))
        body.append("Duration=").append(IEValue(QZ_IE_DTMF_RELAY_DURATION)).append("\r\n");
    return 0;
}

int sip_msg::EncodeMessageSummary(std::string& body) const {
    if (!HasIEValue(QZ_IE_SIMPLE_MSG_SUM_MSG_WAITING, 0)) return -1;
    body.clear();
    const std::pair<std::string_view, uint32_t> fields[] = {
        {"Messages-Waiting: ", QZ_IE_SIMPLE_MSG_SUM_MSG_WAITING},
        {"Message-Account: ", QZ_IE_SIMPLE_MSG_SUM_MSG_ACCOUNT},
        {"Voice-Message: ", QZ_IE_SIMPLE_MSG_SUM_VOICE_MSG},
    };
    // The array fixes the line order whatever the element numbers are. The first field is known to
    // be present from the test above; the other two are optional.
    for (const auto& [name, number] : fields)
        if (HasIEValue(number, 0)) body.append(name).append(IEValue(number)).append("\r\n");
    return 0;
}

// Builds a bare status line such as "SIP/2.0 200 OK". Each blank is added together with the part
// it precedes, so a missing code or text leaves no trailing blank.
int sip_msg::EncodeSipfrag(std::string& body) const {
    if (!HasIEValue(QZ_IE_SIP_FRAG_SIP_VERSION, 0)) return -1;
    body.assign(IEValue(QZ_IE_SIP_FRAG_SIP_VERSION));
    if (HasIEValue(QZ_IE_SIP_FRAG_SIP_CODE, 0))
        body.append(" ").append(IEValue(QZ_IE_SIP_FRAG_SIP_CODE));
    if (HasIEValue(QZ_IE_SIP_FRAG_SIP_CODE_TXT, 0))
        body.append(" ").append(IEValue(QZ_IE_SIP_FRAG_SIP_CODE_TXT));
    body.append("\r\n");
    return 0;
}

// The text goes out exactly as stored, with no line end added, so the Content-Length that
// EncodeBody computes matches it.
int sip_msg::EncodeTextPlain(std::string& body) const {
    if (!HasIEValue(QZ_IE_TEXT_PLAIN_BODY, 0)) return -1;
    body.assign(IEValue(QZ_IE_TEXT_PLAIN_BODY));
    return 0;
}

int sip_msg::EncodePidf(std::string& body) const {
    if (!HasIEValue(QZ_IE_PIDF_BODY, 0)) return -1;
    body.assign(IEValue(QZ_IE_PIDF_BODY));
    return 0;
}

// Frames one body: its Content-Type unless element 129 gave one, the
// Content-Length and the body text. False when the body writer fails.
// The SDP is written in place and its framing put before it.
bool sip_msg::EncodeBody(std::string& out, uint32_t trigger) const {
    std::string body;
    std::string_view type;
    int r = -1;
    // Marks where the body begins. It serves twice: to measure the body and as the place where the
    // framing is inserted.
    const size_t start = out.size();
    switch (trigger) {
    case QZ_IE_SDP_VERSION:
        r = AppendSdp(out);
        type = "application/sdp";
        break;
    case QZ_IE_DTMF_RELAY_SIGNAL:
        r = EncodeDtmfRelay(body);
        type = "application/dtmf-relay";
        break;
    case QZ_IE_SIMPLE_MSG_SUM_MSG_WAITING:
        r = EncodeMessageSummary(body);
        type = "application/simple-message-summary";
        break;
    case QZ_IE_SIP_FRAG_SIP_VERSION:
        r = EncodeSipfrag(body);
        type = "message/sipfrag;version=2.0";
        break;
    case QZ_IE_TEXT_PLAIN_BODY:
        r = EncodeTextPlain(body);
        type = "text/plain";
        break;
    case QZ_IE_PIDF_BODY:
        r = EncodePidf(body);
        type = "application/pidf+xml";
        break;
    default: break;
    }
    // On failure the output is as it was on entry, because AppendSdp leaves it unchanged and the
    // other writers fill only the local body. Encode can therefore still try a later body group or
    // write a zero length.
    if (r != 0) return false;
    out.append(body);
    // Must be taken before the framing is inserted, as it counts the body bytes alone. For SDP the
    // local body is empty and the text already stands in the output.
    const size_t length = out.size() - start;
    // The longest type is 34 characters, a length at most 20 digits.
    char framing[128];
    size_t used = 0;
    // Copies without a bounds check, so the buffer must fit the worst case: 14 + 34 + 2 for the
    // type line and 16 + 20 + 4 for the length make 90 of 128 bytes. A longer type added above has
    // to stay within that.
    auto put = [&](std::string_view text) {
        std::memcpy(framing + used, text.data(), text.size());
        used += text.size();
    };
    // Encode writes the Content-Type line itself when the message has that element; adding the
    // default as well would give the message two.
    if (!FindIE(QZ_IE_SIP_CONTENT_TYPE)) {
        put("Content-Type: ");
        put(type);
        put("\r\n");
    }
    put("Content-Length: ");
    // to_chars writes no terminator and returns the position after the last digit, from which the
    // new fill level follows. At most 66 bytes are in use before it, so 20 digits fit.
    used = static_cast<size_t>(std::to_chars(framing + used, framing + sizeof framing, length).ptr -
                               framing);
    put("\r\n\r\n");
    // Moves the body up and puts the framing before it in one step: a text body "hello" ends up
    // behind "Content-Length: 5" and the blank line.
    out.insert(start, framing, used);
    return true;
}

}  // namespace QZSIPAPI
