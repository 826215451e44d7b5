// Header parsers: each takes the value after the colon of one header line.

#include "base/ascii.h"
#include "sipstack/sip_grammar.h"
#include "sipstack/sip_msg.h"
#include "sipstack/sip_text.h"

namespace QZSIPAPI {

using siptext::Trim;

namespace {

// The text from the start of `first` to the end of `last`, both views of
// one text.
std::string_view Span(std::string_view first, std::string_view last) {
    return std::string_view(first.data(), static_cast<size_t>(last.data() + last.size() - first.data()));
}

}  // namespace

int sip_msg::ParseSingleValue(uint32_t number, std::string_view value) {
    return AddIE(number, 0, value) == QZ_SIP_OK ? 0 : -1;
}

int sip_msg::ParseContact(std::string_view v) { return ParseSingleValue(QZ_IE_SIP_CONTACT, v); }
int sip_msg::ParseContentType(std::string_view v) {
    return ParseSingleValue(QZ_IE_SIP_CONTENT_TYPE, v);
}
int sip_msg::ParseContentLength(std::string_view v) {
    return ParseSingleValue(QZ_IE_SIP_CONTENT_LENGTH, v);
}
int sip_msg::ParseDate(std::string_view v) { return ParseSingleValue(QZ_IE_SIP_DATE, v); }
int sip_msg::ParseMaxForwards(std::string_view v) {
    return ParseSingleValue(QZ_IE_SIP_MAX_FORWARDS, v);
}
int sip_msg::ParseUserAgent(std::string_view v) {
    return ParseSingleValue(QZ_IE_SIP_USER_AGENT, v);
}
int sip_msg::ParseAcceptLanguage(std::string_view v) {
    return ParseSingleValue(QZ_IE_SIP_ACCEPT_LANGUAGE, v);
}
int sip_msg::ParseSupported(std::string_view v) { return ParseSingleValue(QZ_IE_SIP_SUPPORT, v); }
int sip_msg::ParseReplaces(std::string_view v) { return ParseSingleValue(QZ_IE_SIP_REPLACES, v); }
int sip_msg::ParseReason(std::string_view v) { return ParseSingleValue(QZ_IE_SIP_REASON, v); }
int sip_msg::ParseExpires(std::string_view v) { return ParseSingleValue(QZ_IE_SIP_EXPIRES, v); }
int sip_msg::ParseReferTo(std::string_view v) { return ParseSingleValue(QZ_IE_SIP_REFER_TO, v); }
int sip_msg::ParseReferredBy(std::string_view v) {
    return ParseSingleValue(QZ_IE_SIP_REFERRED_BY, v);
}
int sip_msg::ParseEvent(std::string_view v) { return ParseSingleValue(QZ_IE_SIP_EVENT, v); }
int sip_msg::ParseSubscriptionState(std::string_view v) {
    return ParseSingleValue(QZ_IE_SIP_SUBSCRIPTION_STATE, v);
}
int sip_msg::ParseAccept(std::string_view v) { return ParseSingleValue(QZ_IE_SIP_ACCEPT, v); }

// From and To (RFC 3261 20.20, 20.39): the address as written and the tag
// parameter. Other header parameters stay with the address, so the field
// writes back equal to what was read (RFC 3261 8.2.6.2).
int sip_msg::ParseNameAddr(std::string_view value, uint32_t field, uint32_t tag) {
    sipgrammar::NameAddr name;
    if (!sipgrammar::ReadNameAddr(value, name)) return -1;
    std::string_view tagValue;
    std::string rest;
    sipgrammar::ForEachParam(name.params, [&](const sipgrammar::Param& p) {
        if (QZAPI::EqualsNoCaseAscii(p.name, "tag")) {
            // One tag belongs to a party; a repeated one is not kept.
            if (tagValue.empty() && p.hasValue) tagValue = p.value;
        } else {
            rest += ';';
            rest.append(p.name);
            if (p.hasValue) rest.append("=").append(p.value);
        }
        return true;
    });
    // A tag belongs to the address stored with it, never to an earlier
    // header's address.
    const int32_t stored = rest.empty() ? AddIE(field, 0, name.address)
                                        : AddIE(field, 0, std::string(name.address) + rest);
    if (stored != QZ_SIP_OK) return 0;
    if (!tagValue.empty()) AddIE(tag, 0, tagValue);
    return 0;
}

int sip_msg::ParseFrom(std::string_view value) {
    return ParseNameAddr(value, QZ_IE_SIP_FROM, QZ_IE_SIP_FROM_TAG);
}

int sip_msg::ParseTo(std::string_view value) {
    return ParseNameAddr(value, QZ_IE_SIP_TO, QZ_IE_SIP_TO_TAG);
}

int sip_msg::ParseCallId(std::string_view value) {
    const size_t at = value.find('@');
    AddIE(QZ_IE_SIP_CALLID, 0, value.substr(0, at));
    if (at == std::string_view::npos) return -1;
    AddIE(QZ_IE_SIP_CALLID_HOST, 0, value.substr(at + 1));
    return 0;
}

int sip_msg::ParseCSeq(std::string_view value) {
    sipgrammar::CSeq cseq;
    const bool valid = sipgrammar::ReadCSeq(value, cseq);
    // A CSeq the grammar refuses is kept as written, so a 400 can still
    // echo it; its number is written plainly either way.
    const size_t blank = value.find(' ');
    const std::string_view numberText = valid ? std::string_view() : value.substr(0, blank);
    uint32_t number = cseq.number;
    size_t digits = 0;
    while (valid && digits < value.size() && value[digits] >= '0' && value[digits] <= '9') ++digits;
    if (valid && (digits == 1 || value[0] != '0'))
        AddIE(QZ_IE_SIP_CSEQ_NUMBER, 0, value.substr(0, digits));  // plain already
    else if (valid || sipgrammar::ReadCSeqNumber(numberText, number))
        AddIE(QZ_IE_SIP_CSEQ_NUMBER, 0, std::to_string(number));
    else
        AddIE(QZ_IE_SIP_CSEQ_NUMBER, 0, numberText);
    if (valid)
        AddIE(QZ_IE_SIP_CSEQ_METHOD, 0, cseq.method);
    else if (blank != std::string_view::npos)
        AddIE(QZ_IE_SIP_CSEQ_METHOD, 0, value.substr(blank + 1));
    if (valid) return 0;
    if (m_parseFault.empty()) m_parseFault = "Bad CSeq";
    return -1;
}

int sip_msg::ParseAllow(std::string_view value) {
    int index = 0;
    return sipgrammar::ForEachItem(value, ',', [&](std::string_view item) {
               return AddIE(QZ_IE_SIP_ALLOW, index++, item) == QZ_SIP_OK;
           })
               ? 0
               : -1;
}

// Route and Record-Route entries follow the ones already held, so repeated
// headers keep their order. Commas inside quotes or <...> do not split.
int sip_msg::ParseList(std::string_view value, uint32_t number) {
    int index = GetIECount(number);
    return sipgrammar::ForEachItem(value, ',', [&](std::string_view entry) {
               return AddIE(number, index++, entry) == QZ_SIP_OK;
           })
               ? 0
               : -1;
}

int sip_msg::ParseRoute(std::string_view value) { return ParseList(value, QZ_IE_SIP_ROUTE); }

int sip_msg::ParseRecordRoute(std::string_view value) {
    return ParseList(value, QZ_IE_SIP_RECORD_ROUTE);
}

// One header may carry several Vias joined by commas (RFC 3261 7.3.1); each
// becomes the next Via. A Via the grammar refuses ends the Via list: a
// later one must never stand in for it when responses are routed.
int sip_msg::ParseVia(std::string_view value) {
    if (m_viaRefused) return -1;
    const bool all = sipgrammar::ForEachItem(value, ',', [&](std::string_view via) {
        if (ParseOneVia(via) == 0) return true;
        m_viaRefused = true;
        if (m_parseFault.empty()) m_parseFault = "Bad Via";
        return false;
    });
    return all ? 0 : -1;
}

// sent-protocol, sent-by and the parameters the stack keeps, each stored
// in its plain form ("SIP/2.0/UDP", "host:port", "rport=5070"): a field
// written without LWS is stored as the view of its text, the rest is
// rebuilt without it.
int sip_msg::ParseOneVia(std::string_view text) {
    sipgrammar::ViaValue via;
    if (!sipgrammar::ReadVia(text, via)) return -1;
    const int v = GetIECount(QZ_IE_SIP_VIA_ADDRESS);
    std::string field;
    std::string_view plain = Span(via.protocolName, via.transport);
    if (plain.size() != via.protocolName.size() + via.protocolVersion.size() +
                            via.transport.size() + 2) {
        field.append(via.protocolName).append("/").append(via.protocolVersion).append("/");
        plain = field.append(via.transport);
    }
    if (AddIE(QZ_IE_SIP_VIA_PROTOCOL, v, plain) != QZ_SIP_OK) return -1;
    const sipgrammar::HostPort& hp = via.hostPort;
    plain = Span(hp.host, hp.hasPort ? hp.portText : hp.host);
    // A port with leading zeros is written plainly as well.
    if (hp.hasPort && (plain.size() != hp.host.size() + 1 + hp.portText.size() ||
                       (hp.portText.size() > 1 && hp.portText[0] == '0'))) {
        field.assign(hp.host);
        plain = field.append(":").append(std::to_string(hp.port));
    }
    if (AddIE(QZ_IE_SIP_VIA_ADDRESS, v, plain) != QZ_SIP_OK) return -1;
    int result = 0;
    sipgrammar::ForEachParam(via.params, [&](const sipgrammar::Param& p) {
        uint32_t number = 0;
        if (QZAPI::EqualsNoCaseAscii(p.name, "branch")) {
            if (!p.hasValue) return true;
            result = AddIE(QZ_IE_SIP_VIA_BRANCH, v, p.value) == QZ_SIP_OK ? 0 : -1;
            return result == 0;
        }
        if (QZAPI::EqualsNoCaseAscii(p.name, "cid")) number = QZ_IE_SIP_VIA_CID;
        else if (QZAPI::EqualsNoCaseAscii(p.name, "x-route-tag")) number = QZ_IE_SIP_VIA_ROUTE_TAG;
        else if (QZAPI::EqualsNoCaseAscii(p.name, "rport")) number = QZ_IE_SIP_VIA_PARAM;
        else if (QZAPI::EqualsNoCaseAscii(p.name, "received")) number = QZ_IE_SIP_VIA_RECEIVED;
        else if (QZAPI::EqualsNoCaseAscii(p.name, "maddr")) number = QZ_IE_SIP_VIA_MADDR;
        if (number == 0 || HasIEValue(number, v)) return true;
        plain = Span(p.name, p.hasValue ? p.value : p.name);
        if (p.hasValue && plain.size() != p.name.size() + 1 + p.value.size()) {
            field.assign(p.name);
            plain = field.append("=").append(p.value);
        }
        result = AddIE(number, v, plain) == QZ_SIP_OK ? 0 : -1;
        return result == 0;
    });
    return result;
}

}  // namespace QZSIPAPI
