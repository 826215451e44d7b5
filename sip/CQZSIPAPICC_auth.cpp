// Digest credentials of a call (RFC 2617, RFC 3261 22.2): a template made
// from each 401 or 407, copied into the next request.
//
// Credentials go only to the account's own server: the challenged request
// went to the account's proxy, or its Request-URI names the account's
// domain; credentials the host gave for one call go to that call's target.
// A challenge that repeats a nonce already answered means the credentials
// were refused, and a call answers at most kMaxAuthRetries challenges.
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "sip/CQZSIPAPICC.h"
#include "sip/digest_qop.h"
#include "sipstack/CQZSIPGroup.h"
#include "sipstack/sip_grammar.h"
#include "sipstack/sip_helpers.h"
#include "sipstack/sip_msg.h"

namespace QZSIPAPI {

namespace {

using namespace digest_field;

constexpr uint32_t CredentialsBase(int32_t kind) {
    return kind == QZ_AUTH_PROXY ? QZ_IE_SIP_PROXY_AUTH_RESP_USERNAME
                                 : QZ_IE_SIP_WWW_AUTH_RESP_USERNAME;
}

constexpr uint32_t ChallengeBase(int32_t kind) {
    return kind == QZ_AUTH_PROXY ? QZ_IE_SIP_PROXY_AUTH_REQ_REALM : QZ_IE_SIP_WWW_AUTH_REQ_REALM;
}

// The kind of a challenge: WWW when it has a WWW-Authenticate scheme or no
// Proxy-Authenticate one.
int32_t ChallengeKind(const sip_msg& challenge) {
    if (challenge.HasIEValue(QZ_IE_SIP_WWW_AUTH_REQ_TYPE, 0) ||
        !challenge.HasIEValue(QZ_IE_SIP_PROXY_AUTH_REQ_TYPE, 0))
        return QZ_AUTH_WWW;
    return QZ_AUTH_PROXY;
}

// The element takes the other's value, or none when the other has none.
void CopyValue(const sip_msg& from, uint32_t fromElement, sip_msg& to, uint32_t toElement) {
    if (!to.CopyIEFromAs(from, fromElement, 0, toElement, 0)) to.DeleteIE(toElement, 0);
}

} // namespace

bool CQZSIPAPICC::MayAnswerChallenge(const sip_msg& challenge) {
    if (!m_UserProfile.HasCredentials()) {
        WriteLog(QZAPI::QZ_LOG_WARNING, "No credentials for the challenge of connection %d.",
                 GetConnectionId());
        return false;
    }
    const uint32_t base = ChallengeBase(ChallengeKind(challenge));
    const std::string key = std::string(challenge.IEValue(base + kChRealm)) + "\n" +
                            std::string(challenge.IEValue(base + kChNonce));
    for (const std::string& answered : m_AnsweredRealms) {
        if (answered == key) {
            WriteLog(QZAPI::QZ_LOG_WARNING, "The credentials were refused (connection %d).",
                     GetConnectionId());
            return false;
        }
    }
    if (m_nAuthRetries >= kMaxAuthRetries) {
        WriteLog(QZAPI::QZ_LOG_WARNING, "Gave up after %d challenges (connection %d).",
                 m_nAuthRetries, GetConnectionId());
        return false;
    }
    if (m_bHostCredentials || m_bInviteViaAccountProxy) return true;
    std::string uri;
    std::string_view user, host, port;
    if (!m_UserProfile.domain.empty() && BuildRequestURI(m_szRemoteContact, uri) &&
        SipSplitUri(uri, &user, &host, &port) != 0 &&
        QZAPI::EqualsNoCaseAscii(host, m_UserProfile.domain)) {
        return true;
    }
    WriteLog(QZAPI::QZ_LOG_WARNING,
             "A challenge from outside the account's server is not answered (connection %d).",
             GetConnectionId());
    return false;
}

bool CQZSIPAPICC::ComputeDigestResponse(CQZSIPGroup* /*group*/) {
    if (!m_pIncomingMsg) return false;
    const sip_msg& challenge = *m_pIncomingMsg;
    if (!MayAnswerChallenge(challenge)) return false;
    const int32_t kind = ChallengeKind(challenge);
    const uint32_t from = ChallengeBase(kind);
    const std::string_view qop = challenge.IEValue(from + kChQop);
    if (!qop.empty() && !QopOffersAuth(qop)) {
        WriteLog(QZAPI::QZ_LOG_ERROR, "QOP(%s) is not supported!", std::string(qop).c_str());
        return false;
    }
    if (!m_pDigestTemplate) m_pDigestTemplate = std::make_unique<sip_msg>();
    sip_msg& tmpl = *m_pDigestTemplate;
    for (uint32_t base : {QZ_IE_SIP_WWW_AUTH_RESP_USERNAME, QZ_IE_SIP_PROXY_AUTH_RESP_USERNAME})
        for (uint32_t offset : {kUser, kRealm, kNonce, kUri, kAlgorithm, kOpaque, kScheme,
                                kPassword, kResponse, kCnonce, kNonceCount, kQop})
            tmpl.DeleteIE(base + offset, 0);
    tmpl.DeleteIE(QZ_IE_SIP_EXTRA_HEADERS, 0);
    const uint32_t to = CredentialsBase(kind);
    // qop, cnonce and nc go only where the server offered qop (RFC 2617 3.2.2).
    if (!qop.empty()) tmpl.PutIE(to + kQop, 0, "auth");
    CopyValue(challenge, from + kChScheme, tmpl, to + kScheme);
    CopyValue(challenge, from + kChRealm, tmpl, to + kRealm);
    CopyValue(challenge, from + kChNonce, tmpl, to + kNonce);
    CopyValue(challenge, from + kChAlgorithm, tmpl, to + kAlgorithm);
    CopyValue(challenge, from + kChOpaque, tmpl, to + kOpaque);
    tmpl.PutIE(to + kUser, 0, m_UserProfile.auth_user);
    tmpl.PutIE(to + kPassword, 0, m_UserProfile.password);
    for (uint32_t element : {QZ_IE_SIP_CALLID, QZ_IE_SIP_CALLID_HOST, QZ_IE_SIP_FROM_TAG,
                             QZ_IE_SIP_TO_TAG, QZ_IE_SIP_CSEQ_NUMBER, QZ_IE_SIP_CSEQ_METHOD})
        CopyValue(challenge, element, tmpl, element);
    if (*GetExtraHeaders() != '\0') tmpl.PutIE(QZ_IE_SIP_EXTRA_HEADERS, 0, GetExtraHeaders());
    m_nNonceCount = 0;
    m_nAuthKind = kind;
    ++m_nAuthRetries;
    m_AnsweredRealms.push_back(std::string(challenge.IEValue(from + kChRealm)) + "\n" +
                               std::string(challenge.IEValue(from + kChNonce)));
    return true;
}

int32_t CQZSIPAPICC::AddAuthorization(CQZSIPGroup* /*group*/, sip_msg& message,
                                      const char* method) {
    if (m_nAuthKind != QZ_AUTH_WWW && m_nAuthKind != QZ_AUTH_PROXY) return 0;
    if (!m_pDigestTemplate) {
        m_nAuthKind = QZ_AUTH_NONE;
        return 0;
    }
    const sip_msg& tmpl = *m_pDigestTemplate;
    const uint32_t base = CredentialsBase(m_nAuthKind);
    for (uint32_t offset : {kRealm, kNonce, kAlgorithm, kOpaque, kScheme, kUser, kPassword, kCnonce,
                            kQop})
        CopyValue(tmpl, base + offset, message, base + offset);
    // The digest-uri is the Request-URI of the request it signs (RFC 2617 3.2.2).
    CopyValue(message, QZ_IE_SIP_REQUEST_LINE_URI, message, base + kUri);
    ++m_nNonceCount;
    if (m_nNonceCount >= 2 && tmpl.HasIEValue(base + kQop, 0))
        message.PutIE(base + kNonceCount, 0, std::to_string(m_nNonceCount));
    for (uint32_t element : {QZ_IE_SIP_CALLID, QZ_IE_SIP_CALLID_HOST, QZ_IE_SIP_FROM_TAG,
                             QZ_IE_SIP_EXTRA_HEADERS})
        if (tmpl.HasIEValue(element, 0)) message.PutIE(element, 0, tmpl.IEValue(element));
    if (method != nullptr && std::string_view(method) == "INVITE") {
        uint32_t cseq = 0;
        if (sipgrammar::ReadCSeqNumber(tmpl.IEValue(QZ_IE_SIP_CSEQ_NUMBER), cseq) && cseq != 0) message.PutIE(QZ_IE_SIP_CSEQ_NUMBER, 0, std::to_string(cseq + 1));
    }
    m_nAuthKind = QZ_AUTH_NONE;
    return 0;
}

} // namespace QZSIPAPI
