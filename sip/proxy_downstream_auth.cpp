/*
 * Turns a forwarded request into the answer to a challenge by editing it in place. KindOf picks
 * the pair of header groups from the status code, and fields are then addressed as offsets from
 * each group's first element. BuildAuthorization makes its refusals first, then writes credentials
 * and identity. Afterwards CarriesCredentialsFor finds the user name in that request, which lets a
 * caller see that this kind of challenge was already answered.
 */
#include "sip/proxy_downstream_auth.h"

#include <string>
#include <string_view>

#include "base/ascii.h"
#include "base/log.h"
#include "sipstack/sip_defs.h"
#include "sipstack/sip_grammar.h"
#include "sipstack/sip_msg.h"

namespace QZSIPAPI {

namespace {

struct Kind {
    uint32_t challenge; // realm of the challenge group
    uint32_t answer;    // user of the credentials group
};

using namespace digest_field;

Kind KindOf(const sip_msg& challenge) {
    if (challenge.GetStatusCode() == 401) {
        return {QZ_IE_SIP_WWW_AUTH_REQ_REALM, QZ_IE_SIP_WWW_AUTH_RESP_USERNAME};
    }
    // Every status other than 401 is treated as a proxy challenge, so the caller must pass only
    // challenges.
    return {QZ_IE_SIP_PROXY_AUTH_REQ_REALM, QZ_IE_SIP_PROXY_AUTH_RESP_USERNAME};
}

// True when the comma-separated qop list holds the token "auth".
bool OffersAuth(std::string_view list) {
    while (!list.empty()) {
        const size_t comma = list.find(',');
        std::string_view token = list.substr(0, comma);
        while (!token.empty() && (token.front() == ' ' || token.front() == '"')) token.remove_prefix(1);
        while (!token.empty() && (token.back() == ' ' || token.back() == '"')) token.remove_suffix(1);
        // The whole token is compared, so "auth-int" fails while "auth-int, auth" passes.
        if (QZAPI::EqualsNoCaseAscii(token, "auth")) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

// The element takes the other's value, or none when the other has none.
void Copy(const sip_msg& from, uint32_t fromElement, sip_msg& to, uint32_t toElement) {
    // Deleting matters when a request is answered again: an opaque from the former challenge would
    // otherwise go out with the new nonce.
    if (!to.CopyIEFromAs(from, fromElement, 0, toElement, 0)) to.DeleteIE(toElement, 0);
}

} // namespace

bool CarriesCredentialsFor(const sip_msg& challenge, const sip_msg& request) {
    return request.HasIEValue(KindOf(challenge).answer + kUser, 0);
}

bool BuildAuthorization(const sip_msg& challenge, sip_msg& request,
                        RoutingInstruction& instruction) {
    if (instruction.user.empty() || instruction.password.empty()) return false;
    const Kind kind = KindOf(challenge);
    const std::string_view qop = challenge.IEValue(kind.challenge + kChQop);
    // An empty list is no refusal: the function goes on without writing a qop, while "auth-int"
    // alone is logged and ends in false.
    const bool withQop = !qop.empty() && OffersAuth(qop);
    if (!qop.empty() && !withQop) {
        QZAPI::WriteLog(QZAPI::QZ_LOG_ERROR, "QOP(%s) is not supported!", std::string(qop).c_str());
        return false;
    }
    const uint32_t to = kind.answer;
    Copy(challenge, kind.challenge + kChScheme, request, to + kScheme);
    Copy(challenge, kind.challenge + kChRealm, request, to + kRealm);
    Copy(challenge, kind.challenge + kChNonce, request, to + kNonce);
    Copy(challenge, kind.challenge + kChAlgorithm, request, to + kAlgorithm);
    Copy(challenge, kind.challenge + kChOpaque, request, to + kOpaque);
    request.PutIE(to + kUser, 0, instruction.user);
    request.PutIE(to + kPassword, 0, instruction.password); // the writer computes the digest
    Copy(request, QZ_IE_SIP_REQUEST_LINE_URI, request, to + kUri);
    // Counted only past the refusals, so a false result leaves the instruction unchanged.
    ++instruction.nonceCount;
    if (withQop) {
        request.PutIE(to + kQop, 0, "auth");
        if (instruction.nonceCount >= 2) {
            char nc[16];
            std::snprintf(nc, sizeof nc, "%08d", instruction.nonceCount);
            request.PutIE(to + kNonceCount, 0, nc);
        }
    }
    Copy(challenge, QZ_IE_SIP_CALLID, request, QZ_IE_SIP_CALLID);
    Copy(challenge, QZ_IE_SIP_CALLID_HOST, request, QZ_IE_SIP_CALLID_HOST);
    uint32_t cseq = 0;
    // An unreadable number leaves the request's own CSeq in place; otherwise a challenge with 7
    // makes it 8.
    if (sipgrammar::ReadCSeqNumber(challenge.IEValue(QZ_IE_SIP_CSEQ_NUMBER), cseq)) {
        request.PutIE(QZ_IE_SIP_CSEQ_NUMBER, 0, std::to_string(cseq + 1));
    }
    return true;
}

} // namespace QZSIPAPI
