/*
 * Prepares the repeat of a request that was answered with a Digest challenge. DigestOf picks the
 * table of element ids for the WWW or the proxy form, so the same code serves both.
 * AddAccountCredentials writes the account's answer but does not judge the realm;
 * ChallengeIsAccounts is the separate test for that. CopyChallengeIdentity and CSeqAfter supply
 * the tags, Call-ID and sequence number that tie the repeat to the challenged request.
 */
#include "sip/account_digest.h"

#include <cstdint>

#include "base/ascii.h"
#include "base/log.h"
#include "sip/digest_qop.h"
#include "sip/qz_sip_user_reg_profile.h"
#include "sip/sip_uri_parts.h"
#include "sipstack/sip_defs.h"
#include "sipstack/sip_grammar.h"
#include "sipstack/sip_msg.h"

namespace QZSIPAPI {

namespace {

// The first six ids are read from the challenge, the others written to the request. kWWW and
// kProxy fill them by position and all have one type, so a changed order here would still compile
// and mix up the elements.
struct DigestKind {
    uint32_t type, realm, nonce, algorithm, opaque, qop;
    uint32_t user, respRealm, respNonce, uri, respAlgorithm, respOpaque, respType, password,
        respQop;
};

constexpr DigestKind kWWW{QZ_IE_SIP_WWW_AUTH_REQ_TYPE,       QZ_IE_SIP_WWW_AUTH_REQ_REALM,
                          QZ_IE_SIP_WWW_AUTH_REQ_NONCE,      QZ_IE_SIP_WWW_AUTH_REQ_ALGORITHM,
                          QZ_IE_SIP_WWW_AUTH_REQ_OPAQUE,     QZ_IE_SIP_WWW_AUTH_REQ_QOP,
                          QZ_IE_SIP_WWW_AUTH_RESP_USERNAME,  QZ_IE_SIP_WWW_AUTH_RESP_REALM,
                          QZ_IE_SIP_WWW_AUTH_RESP_NONCE,     QZ_IE_SIP_WWW_AUTH_RESP_URI,
                          QZ_IE_SIP_WWW_AUTH_RESP_ALGORITHM, QZ_IE_SIP_WWW_AUTH_RESP_OPAQUE,
                          QZ_IE_SIP_WWW_AUTH_RESP_TYPE,      QZ_IE_SIP_WWW_AUTH_RESP_PASSWORD,
                          QZ_IE_SIP_WWW_AUTH_RESP_QOP};
constexpr DigestKind kProxy{QZ_IE_SIP_PROXY_AUTH_REQ_TYPE,       QZ_IE_SIP_PROXY_AUTH_REQ_REALM,
                            QZ_IE_SIP_PROXY_AUTH_REQ_NONCE,      QZ_IE_SIP_PROXY_AUTH_REQ_ALGORITHM,
                            QZ_IE_SIP_PROXY_AUTH_REQ_OPAQUE,     QZ_IE_SIP_PROXY_AUTH_REQ_QOP,
                            QZ_IE_SIP_PROXY_AUTH_RESP_USERNAME,  QZ_IE_SIP_PROXY_AUTH_RESP_REALM,
                            QZ_IE_SIP_PROXY_AUTH_RESP_NONCE,     QZ_IE_SIP_PROXY_AUTH_RESP_URI,
                            QZ_IE_SIP_PROXY_AUTH_RESP_ALGORITHM, QZ_IE_SIP_PROXY_AUTH_RESP_OPAQUE,
                            QZ_IE_SIP_PROXY_AUTH_RESP_TYPE,      QZ_IE_SIP_PROXY_AUTH_RESP_PASSWORD,
                            QZ_IE_SIP_PROXY_AUTH_RESP_QOP};

const DigestKind* DigestOf(const sip_msg& challenge) {
    const auto isDigest = [&](uint32_t type) {
        return QZAPI::EqualsNoCaseAscii(challenge.IEValue(type), "Digest");
    };
    // The WWW form wins when both are Digest. Any other scheme, or none, gives null.
    return isDigest(kWWW.type) ? &kWWW : isDigest(kProxy.type) ? &kProxy : nullptr;
}

std::string_view Unquoted(std::string_view text) {
    // The size test keeps a lone quote mark, which is both front and back, from making size() - 2
    // wrap around.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return text.substr(1, text.size() - 2);
    return text;
}

} // namespace

bool AddAccountCredentials(const qz_sip_user_reg_profile& p, const sip_msg& challenge,
                           const std::string& uri, sip_msg& request) {
    const DigestKind* kind = DigestOf(challenge);
    if (kind == nullptr) return true; // answered without credentials
    const std::string qop(challenge.IEValue(kind->qop));
    // Tested before anything is written, so a false return leaves the request as it was. A
    // challenge without qop passes.
    if (!qop.empty() && !QopOffersAuth(qop)) {
        QZAPI::WriteLog(QZAPI::QZ_LOG_ERROR, "QOP(%s) is not supported!", qop.c_str());
        return false;
    }
    request.PutIE(kind->respType, 0, "Digest");
    request.PutIE(kind->user, 0, p.auth_user);
    // Copied straight from the challenge, without Unquoted: Digest expects the nonce and opaque
    // back unchanged.
    request.CopyIEFromAs(challenge, kind->realm, 0, kind->respRealm, 0);
    request.CopyIEFromAs(challenge, kind->nonce, 0, kind->respNonce, 0);
    request.CopyIEFromAs(challenge, kind->algorithm, 0, kind->respAlgorithm, 0);
    request.CopyIEFromAs(challenge, kind->opaque, 0, kind->respOpaque, 0);
    request.PutIE(kind->uri, 0, uri);
    // The text writer computes the response from it; it never goes out.
    request.PutIE(kind->password, 0, p.password);
    // Digest allows qop in the answer only if the challenge offered it.
    if (!qop.empty()) request.PutIE(kind->respQop, 0, "auth");
    return true;
}

std::string_view ChallengeRealm(const sip_msg& challenge) {
    const DigestKind* kind = DigestOf(challenge);
    // The result is a view and not a copy, so use it only while the challenge is alive and
    // unchanged.
    return kind != nullptr ? Unquoted(challenge.IEValue(kind->realm)) : std::string_view();
}

bool ChallengeIsAccounts(const qz_sip_user_reg_profile& p, const sip_msg& challenge) {
    // Without a Digest challenge nothing of the password goes out.
    if (DigestOf(challenge) == nullptr) return true;
    const std::string_view realm = ChallengeRealm(challenge);
    // Without this, an empty realm would match an account whose domain is empty.
    if (realm.empty()) return false;
    // Drops a port: "home:5070" is compared as "home", and a domain without a colon is taken
    // whole.
    const std::string domainHost = p.domain.substr(0, p.domain.find(':'));
    const std::string proxyHost = SplitSipAddress("sip:" + p.proxy).host;
    // Either host is enough, in any letter case: "HOME" matches the domain "home:5070", and
    // "other" needs the proxy host to match.
    return QZAPI::EqualsNoCaseAscii(realm, domainHost) ||
           (!proxyHost.empty() && QZAPI::EqualsNoCaseAscii(realm, proxyHost));
}

void CopyChallengeIdentity(const sip_msg& challenge, sip_msg& request) {
    // SIP expects a repeated request to keep its Call-ID and From tag; the To tag is not copied.
    for (const uint32_t element : {QZ_IE_SIP_FROM_TAG, QZ_IE_SIP_CALLID, QZ_IE_SIP_CALLID_HOST})
        request.CopyIEFromAs(challenge, element, 0, element, 0);
}

int32_t CSeqAfter(const sip_msg& challenge, int32_t fallback) {
    uint32_t answered = 0;
    // A response carries the CSeq of the request it answers, so 7 gives 8. The fallback is
    // returned as it is, with nothing added.
    if (sipgrammar::ReadCSeqNumber(challenge.IEValue(QZ_IE_SIP_CSEQ_NUMBER), answered))
        return static_cast<int32_t>(answered) + 1;
    return fallback;
}

} // namespace QZSIPAPI
