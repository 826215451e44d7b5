// The accounts' REGISTER: building it, answering a digest challenge
// (RFC 3261 22.2, RFC 2617) and taking in its answers.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "base/log.h"
#include "sip/CQZSIPAccounts.h"
#include "sip/account_digest.h"
#include "sip/proxy_contact.h"
#include "sip/sip_uri_parts.h"
#include "sipstack/sip_defs.h"
#include "sipstack/sip_msg.h"

namespace QZSIPAPI {

using QZAPI::QZ_LOG_DETAIL;
using QZAPI::WriteLog;

namespace {

// The user part is left out of the comparison. Ports go through SipPortOr5060 so that a Contact
// with the default port left out still matches.
bool SameHostPort(std::string_view a, std::string_view b) {
    const SipUriParts x = SplitSipAddress(a);
    const SipUriParts y = SplitSipAddress(b);
    return !x.host.empty() && QZAPI::EqualsNoCaseAscii(x.host, y.host) &&
           SipPortOr5060(x.port) == SipPortOr5060(y.port);
}

// The expires= of the answer's Contact that is ours, when there is one.
std::optional<int32_t> OwnContactExpires(const sip_msg& response, const std::string& ours) {
    // A registrar lists all bindings of the address in its 2xx, other devices' too, so only a
    // Contact with the host and port we sent counts. One with a missing or negative time is passed
    // over.
    for (int i = 0; i < response.GetIECount(QZ_IE_SIP_CONTACT); ++i) {
        const std::string_view contact = response.IEValue(QZ_IE_SIP_CONTACT, i);
        if (!SameHostPort(contact, ours)) continue;
        const std::optional<std::string> value = ContactExpiresParam(contact);
        if (!value) continue;
        const int32_t seconds = ExpiresNumber(*value);
        if (seconds >= 0) return seconds;
    }
    return std::nullopt;
}

bool IsStale(const sip_msg& challenge) {
    const bool www = challenge.HasIEValue(QZ_IE_SIP_WWW_AUTH_REQ_TYPE, 0);
    return QZAPI::EqualsNoCaseAscii(
        challenge.IEValue(www ? QZ_IE_SIP_WWW_AUTH_REQ_STALE : QZ_IE_SIP_PROXY_AUTH_REQ_STALE),
        "true");
}

} // namespace

// Leaves the CSeq number and the credentials to SendRegister. From and To are the same identity,
// as an account registers itself; the Contact is where its calls should come.
std::unique_ptr<sip_msg> CQZSIPAccounts::BuildRegister(const qz_sip_user_reg_profile& p) {
    auto m = std::make_unique<sip_msg>();
    const SipUriParts proxy = SplitSipAddress("sip:" + p.proxy);
    const std::string sentBy = m_Transport.SentBy(proxy.host);
    const std::string identity = p.display_name + "<sip:" + p.user + "@" + p.domain + ">";
    m->PutIE(QZ_IE_SIP_REQUEST_LINE_METHOD, 0, "REGISTER");
    m->PutIE(QZ_IE_SIP_REQUEST_LINE_URI, 0, "sip:" + p.domain);
    m->PutIE(QZ_IE_SIP_REQUEST_LINE_PROTVERSION, 0, "SIP/2.0");
    m->PutIE(QZ_IE_SIP_VIA_PROTOCOL, 0, "SIP/2.0/UDP");
    m->PutIE(QZ_IE_SIP_VIA_ADDRESS, 0, sentBy);
    m->PutIE(QZ_IE_SIP_VIA_PARAM, 0, "rport");
    m->PutIE(QZ_IE_SIP_CALLID_HOST, 0, sentBy);
    m->PutIE(QZ_IE_SIP_FROM, 0, identity);
    m->PutIE(QZ_IE_SIP_TO, 0, identity);
    m->PutIE(QZ_IE_SIP_CONTACT, 0, "<sip:" + p.user + "@" + sentBy + ">");
    m->PutIE(QZ_IE_SIP_USER_AGENT, 0, m_Transport.UserAgent());
    m->PutIE(QZ_IE_SIP_MAX_FORWARDS, 0, "70");
    m->PutIE(QZ_IE_SIP_EXPIRES, 0, std::to_string(p.current_expires));
    m->PutIE(QZ_IE_SIP_CSEQ_METHOD, 0, "REGISTER");
    // One Call-ID for every REGISTER of the account (RFC 3261 10.2.4).
    if (!p.last_call_id.empty()) {
        m->PutIE(QZ_IE_SIP_CALLID, 0, p.last_call_id);
        m->PutIE(QZ_IE_SIP_CALLID_HOST, 0, p.last_call_id_host);
    }
    return m;
}

void CQZSIPAccounts::SendRegister(int32_t index, int64_t now, const sip_msg* challenge) {
    qz_sip_user_reg_profile& p = m_Accounts[index].profile;
    std::unique_ptr<sip_msg> request = BuildRegister(p);
    int32_t cseq = p.cseq + 1;
    if (challenge != nullptr) {
        CopyChallengeIdentity(*challenge, *request);
        cseq = CSeqAfter(*challenge, cseq);
        // Nothing of the profile has changed in here yet: without credentials the attempt keeps
        // its state, and CheckOne sends a fresh REGISTER after retry_interval while
        // current_expires is above 0.
        if (!AddAccountCredentials(p, *challenge, "sip:" + p.domain, *request)) return;
    }
    // SendSubscribe counts on from the same number: a REGISTER with 5 and a SUBSCRIBE with 6 make
    // the next fresh REGISTER 7.
    p.cseq = cseq;
    // Only a fresh REGISTER clears the mark, so each attempt gets one extra answer for a stale
    // nonce.
    if (challenge == nullptr) p.stale_answered = false;
    request->PutIE(QZ_IE_SIP_CSEQ_NUMBER, 0, std::to_string(cseq));
    const SipUriParts proxy = SplitSipAddress("sip:" + p.proxy);
    const uint32_t id = m_Transport.SendRequest(*request, proxy.host, SipPortOr5060(proxy.port));
    p.connection_id = id;
    // An id of 0 means nothing was sent; QZ_REG_NONE then leaves the next try to CheckOne. The
    // other two states tell OnChallenge whether credentials have already gone out.
    p.state = id == 0 ? QZ_REG_NONE : challenge != nullptr ? QZ_REG_AUTH_SENT : QZ_REG_SENT;
    p.last_time = now;
    // Kept apart from current_expires, which Unregister may set to 0 before the answer comes: 3600
    // here against 0 there tells OnOK that the new binding is unwanted.
    p.last_sent_expires = p.current_expires;
    // Read back after sending because BuildRegister puts no Call-ID into the account's first
    // REGISTER.
    p.last_call_id = std::string(request->IEValue(QZ_IE_SIP_CALLID));
    p.last_call_id_host = std::string(request->IEValue(QZ_IE_SIP_CALLID_HOST));
    p.last_contact = std::string(request->IEValue(QZ_IE_SIP_CONTACT));
}

int32_t CQZSIPAccounts::OnOK(uint32_t connectionId, const sip_msg& response, int64_t now) {
    const int32_t index = FindConnection(connectionId);
    if (index < 0) return -1;
    qz_sip_user_reg_profile& p = m_Accounts[index].profile;
    if (p.state != QZ_REG_SENT && p.state != QZ_REG_AUTH_SENT) return -1;
    p.connection_id = 0;
    // Unregistered (or disabled) while this REGISTER was in flight: the
    // binding it made goes at once instead of lapsing unrefreshed.
    const bool unwanted = p.last_sent_expires > 0 && (p.enabled == 0 || p.current_expires == 0);
    // The Contact's own expires= wins over the Expires header
    // (RFC 3261 10.2.4); either may be missing.
    std::optional<int32_t> granted = OwnContactExpires(response, p.last_contact);
    if (!granted && response.HasIEValue(QZ_IE_SIP_EXPIRES, 0)) {
        const int32_t header = ExpiresNumber(response.IEValue(QZ_IE_SIP_EXPIRES));
        if (header >= 0) granted = header;
    }
    // unwanted had to be worked out above, as this overwrites current_expires. With 3600 asked,
    // 300 in our Contact and 1800 in the header, 300 is taken; with neither given, the time asked
    // for stands.
    if (granted) p.current_expires = *granted;
    if (p.current_expires > 0)
        WriteLog(QZ_LOG_DETAIL, "Registered! %d seconds.", p.current_expires);
    p.last_time = now;
    if (unwanted && p.current_expires > 0) {
        // Unregister sends only from QZ_REG_DONE, so the state comes first. Its REGISTER has
        // last_sent_expires 0, so its own 2xx does not count as unwanted again and the exchange
        // ends there.
        p.state = QZ_REG_DONE;
        Unregister(index, now);
        m_Transport.ReportRegStatus(index, 0, 0);
        return 0;
    }
    if (p.current_expires > 0) {
        p.state = QZ_REG_DONE;
        m_Transport.ReportRegStatus(index, 1, p.current_expires);
    } else {
        p.state = QZ_REG_NONE;
        m_Transport.ReportRegStatus(index, 0, 0);
    }
    return 0;
}

int32_t CQZSIPAccounts::OnChallenge(uint32_t connectionId, const sip_msg& response,
                                    int64_t now) {
    const int32_t index = FindConnection(connectionId);
    if (index < 0) return -1;
    qz_sip_user_reg_profile& p = m_Accounts[index].profile;
    // The first challenge of the attempt. Once answered, the state is QZ_REG_AUTH_SENT, so the
    // next challenge takes the path below.
    if (p.state == QZ_REG_SENT) {
        SendRegister(index, now, &response);
        return 0;
    }
    // stale=TRUE says only that the nonce aged (RFC 2617 3.2.1): answered
    // once more before the credentials count as refused.
    if (IsStale(response) && !p.stale_answered) {
        p.stale_answered = true;
        SendRegister(index, now, &response);
        return 0;
    }
    // A second challenge: the credentials were refused.
    p.connection_id = 0;
    // current_expires is left as it was, so unless it is 0, CheckOne tries the same credentials
    // again after retry_interval.
    EndAttempt(index, now, p.current_expires);
    return 0;
}

int32_t CQZSIPAccounts::OnError(uint32_t connectionId, int64_t now) {
    const int32_t index = FindConnection(connectionId);
    if (index < 0) return -1;
    qz_sip_user_reg_profile& p = m_Accounts[index].profile;
    if (p.state != QZ_REG_SENT && p.state != QZ_REG_AUTH_SENT) return -1;
    p.connection_id = 0;
    EndAttempt(index, now, 0);
    return 0;
}

// Callers clear connection_id first, so that a late answer finds no account. last_time starts a
// new retry_interval from the failure, not from the sending.
void CQZSIPAccounts::EndAttempt(int32_t index, int64_t now, int32_t expiresReported) {
    qz_sip_user_reg_profile& p = m_Accounts[index].profile;
    p.state = QZ_REG_NONE;
    p.last_time = now;
    m_Transport.ReportRegStatus(index, 0, expiresReported);
}

} // namespace QZSIPAPI
