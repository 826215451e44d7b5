// Header parsers: each takes the value after the colon of one header line.

#include "base/ascii.h"
#include "sipstack/sip_msg.h"
#include "sipstack/sip_text.h"

namespace QZSIPAPI {

using siptext::Trim;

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

// From and To: the address part up to ">" and the tag parameter after it.
// The tag is the parameter named exactly "tag"; its value runs to the end of
// the line, so later parameters stay with it.
int sip_msg::ParseNameAddr(std::string_view value, uint32_t field, uint32_t tag) {
    const size_t sip = value.find("sip:");
    if (sip == std::string_view::npos) return -1;
    const size_t gt = value.find('>', sip);
    std::string_view address = value;
    std::string_view params;
    if (gt != std::string_view::npos) {
        address = value.substr(0, gt + 1);
        params = value.substr(gt + 1);
    }
    // A tag belongs to the address stored with it, never to an earlier
    // header's address.
    if (AddIE(field, 0, address) != QZ_SIP_OK) return 0;
    size_t start = 0;
    while (start <= params.size()) {
        size_t semi = params.find(';', start);
        if (semi == std::string_view::npos) semi = params.size();
        const std::string_view param = params.substr(start, semi - start);
        const size_t eq = param.find('=');
        if (eq != std::string_view::npos && QZAPI::EqualsNoCaseAscii(Trim(param.substr(0, eq)), "tag")) {
            AddIE(tag, 0, params.substr(start + eq + 1));
            break;
        }
        start = semi + 1;
    }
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
    const size_t blank = value.find(' ');
    AddIE(QZ_IE_SIP_CSEQ_NUMBER, 0, value.substr(0, blank));
    if (blank != std::string_view::npos) AddIE(QZ_IE_SIP_CSEQ_METHOD, 0, value.substr(blank + 1));
    return 0;
}

int sip_msg::ParseAllow(std::string_view value) {
    int index = 0;
    int result = 0;
    siptext::Split(value, ',', siptext::Protect::Nothing, [&](std::string_view item) {
        if (AddIE(QZ_IE_SIP_ALLOW, index++, item) != QZ_SIP_OK) {
            result = -1;
            return false;
        }
        return true;
    });
    return result;
}

// Route and Record-Route entries follow the ones already held, so repeated
// headers keep their order. Commas inside quotes or <...> do not split.
int sip_msg::ParseList(std::string_view value, uint32_t number) {
    int index = GetIECount(number);
    int result = 0;
    siptext::Split(value, ',', siptext::Protect::QuotesAndAngles, [&](std::string_view entry) {
        if (AddIE(number, index++, entry) != QZ_SIP_OK) {
            result = -1;
            return false;
        }
        return true;
    });
    return result;
}

int sip_msg::ParseRoute(std::string_view value) { return ParseList(value, QZ_IE_SIP_ROUTE); }

int sip_msg::ParseRecordRoute(std::string_view value) {
    return ParseList(value, QZ_IE_SIP_RECORD_ROUTE);
}

// One header may carry several Vias joined by commas (RFC 3261 7.3.1); each
// becomes the next Via. Quotes do not protect here: no Via value we keep
// may hold a comma or a semicolon, so every Via writes back as it was read.
int sip_msg::ParseVia(std::string_view value) {
    int result = 0;
    siptext::Split(value, ',', siptext::Protect::Nothing, [&](std::string_view via) {
        result = ParseOneVia(Trim(via));
        return result == 0;
    });
    return result;
}

// The sent part comes first; parameters are known by their exact names.
int sip_msg::ParseOneVia(std::string_view via) {
    const int v = GetIECount(QZ_IE_SIP_VIA_ADDRESS);
    bool sentPart = true;
    int result = 0;
    siptext::Split(via, ';', siptext::Protect::Nothing, [&](std::string_view part) {
        part = Trim(part);
        int32_t stored = QZ_SIP_OK;
        if (sentPart) {
            sentPart = false;
            // A Via without a sent-by is refused whole, so the next Via
            // does not collide with its index.
            const size_t blank = part.find(' ');
            if (blank == std::string_view::npos || blank + 1 == part.size()) {
                stored = -1;
            } else {
                const std::string_view sentBy = part.substr(blank + 1);
                stored = AddIE(QZ_IE_SIP_VIA_PROTOCOL, v, part.substr(0, blank));
                if (stored == QZ_SIP_OK)
                    stored = AddIE(QZ_IE_SIP_VIA_ADDRESS, v, sentBy.substr(0, sentBy.find(' ')));
            }
        } else {
            const size_t eq = part.find('=');
            const std::string_view name = Trim(part.substr(0, eq));
            if (QZAPI::EqualsNoCaseAscii(name, "branch")) {
                stored = eq == std::string_view::npos
                             ? -1
                             : AddIE(QZ_IE_SIP_VIA_BRANCH, v, part.substr(eq + 1));
            } else if (QZAPI::EqualsNoCaseAscii(name, "cid")) {
                stored = AddIE(QZ_IE_SIP_VIA_CID, v, part);
            } else if (QZAPI::EqualsNoCaseAscii(name, "x-route-tag")) {
                stored = AddIE(QZ_IE_SIP_VIA_ROUTE_TAG, v, part);
            } else if (QZAPI::EqualsNoCaseAscii(name, "rport")) {
                stored = AddIE(QZ_IE_SIP_VIA_PARAM, v, part);
            } else if (QZAPI::EqualsNoCaseAscii(name, "received")) {
                stored = AddIE(QZ_IE_SIP_VIA_RECEIVED, v, part);
            } else if (QZAPI::EqualsNoCaseAscii(name, "maddr")) {
                stored = AddIE(QZ_IE_SIP_VIA_MADDR, v, part);
            }
        }
        if (stored != QZ_SIP_OK) {
            result = -1;
            return false;
        }
        return true;
    });
    return result;
}

}  // namespace QZSIPAPI
