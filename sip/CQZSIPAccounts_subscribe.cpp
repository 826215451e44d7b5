// The accounts' subscriptions (RFC 6665): SUBSCRIBE once the account is
// registered, one answer to a challenge of the account's own server, a
// refresh before the subscription runs out, and "SubscribeStatus" reports.
#include <algorithm>
#include <limits>
#include <memory>
#include <string>

#include "base/ascii.h"
#include "base/log.h"
#include "sip/CQZSIPAccounts.h"
#include "sip/account_digest.h"
#include "sip/proxy_contact.h"
#include "sip/sip_uri_parts.h"
#include "sipstack/sip_defs.h"
#include "sipstack/sip_msg.h"

namespace QZSIPAPI {

using QZAPI::WriteLog;

namespace {

// A subscription not (yet) granted tries again this long after its last
// SUBSCRIBE.
constexpr int64_t kSubscribeRetrySeconds = 5;
constexpr int64_t kRefreshMargin = 2;
// As for registrations: a grant of 60 is refreshed after 60 seconds, one of 600 after 598.
constexpr int64_t kShortExpires = 60;

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

std::string SubscribeTo(const std::string& address, const std::string& from) {
    if (address.empty()) return from;
    if (address.find("<sip:") != std::string::npos) return address;
    if (address.find("sip:") != std::string::npos) return "<" + address + ">";
    return "<sip:" + address + ">";
}

std::string SubscribeUri(const std::string& address, const std::string& proxy) {
    if (address.empty()) return "sip:" + proxy;
    const size_t bracket = address.find("<sip:");
    if (bracket != std::string::npos) {
        const size_t start = bracket + 1;
        const size_t end = address.find('>', start);
        return address.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    if (address.find("sip:") != std::string::npos) return address;
    return "sip:" + address;
}

// Caps the upper end only: 3000000000 becomes 2147483647.
int32_t ClampToInt32(int64_t value) {
    return static_cast<int32_t>(std::min<int64_t>(value, std::numeric_limits<int32_t>::max()));
}

} // namespace

void CQZSIPAccounts::AddSubscriptions(qz_sip_user_reg_profile& p, const std::string& addresses,
                                      int32_t expires, int32_t accept, int64_t now) {
    size_t start = 0;
    // The "<=" admits a pass with start at the end, where an empty list or a trailing ";" gives an
    // empty address that is skipped. For "a;b", end is 1, then 3, and start becomes 4, which ends
    // the loop.
    while (start <= addresses.size()) {
        const size_t end = std::min(addresses.find(';', start), addresses.size());
        const std::string address = addresses.substr(start, end - start);
        start = end + 1;
        if (address.empty()) continue;
        if (HasLineBreak(address)) {
            WriteLog(QZAPI::QZ_LOG_ERROR, "Subscription of %s refused: its address holds a line break.",
                     p.user.c_str());
            continue;
        }
        qz_sip_subscription sub;
        sub.address = address;
        sub.expires = expires;
        sub.accept = accept;
        // The first SUBSCRIBE follows the registration at once.
        sub.last_time = now - expires + 10;
        p.subscriptions.push_back(std::move(sub));
    }
}

void CQZSIPAccounts::CheckSubscriptions(int64_t now) {
    for (int32_t index = 0; index < Count(); ++index) {
        qz_sip_user_reg_profile& p = m_Accounts[index].profile;
        // A REGISTER in flight, a refresh included, takes the account out of QZ_REG_DONE, so its
        // subscriptions pause until the 2xx.
        if (p.state != QZ_REG_DONE || p.subscribe_flag == 0) continue;
        for (qz_sip_subscription& sub : p.subscriptions) {
            if (sub.expires == 0 || sub.last_time == 0) continue;
            const int64_t since = now - sub.last_time;
            if (sub.state != QZ_SUB_DONE) {
                // Covers an unanswered SUBSCRIBE as well as a refused one; the wait runs from the
                // last sending or the last answer, whichever set last_time.
                if (since >= kSubscribeRetrySeconds) SendSubscribe(index, sub, now, nullptr);
                continue;
            }
            const int64_t e = sub.current_expires;
            if (e != 0 && since >= (e > kShortExpires ? e - kRefreshMargin : e))
                SendSubscribe(index, sub, now, nullptr);
        }
    }
}

void CQZSIPAccounts::SendSubscribe(int32_t index, qz_sip_subscription& sub, int64_t now,
                                   const sip_msg* challenge) {
    qz_sip_user_reg_profile& p = m_Accounts[index].profile;
    const std::string sentBy = m_Transport.SentBy(SplitSipAddress("sip:" + p.proxy).host);
    const std::string from = p.display_name + "<sip:" + p.user + "@" + p.domain + ">";
    // Chooses Event and Accept together, as the body type has to fit the event package: dialog
    // with dialog-info, otherwise presence with pidf.
    const bool dialogState = sub.accept == kSubscribeDialogInfo;
    auto m = std::make_unique<sip_msg>();
    m->PutIE(QZ_IE_SIP_REQUEST_LINE_METHOD, 0, "SUBSCRIBE");
    m->PutIE(QZ_IE_SIP_REQUEST_LINE_URI, 0, SubscribeUri(sub.address, p.proxy));
    m->PutIE(QZ_IE_SIP_REQUEST_LINE_PROTVERSION, 0, "SIP/2.0");
    m->PutIE(QZ_IE_SIP_VIA_PROTOCOL, 0, "SIP/2.0/UDP");
    m->PutIE(QZ_IE_SIP_VIA_ADDRESS, 0, sentBy);
    m->PutIE(QZ_IE_SIP_CALLID_HOST, 0, sentBy);
    m->PutIE(QZ_IE_SIP_FROM, 0, from);
    m->PutIE(QZ_IE_SIP_TO, 0, SubscribeTo(sub.address, from));
    m->PutIE(QZ_IE_SIP_CONTACT, 0, "<sip:" + p.user + "@" + sentBy + ">");
    m->PutIE(QZ_IE_SIP_USER_AGENT, 0, m_Transport.UserAgent());
    m->PutIE(QZ_IE_SIP_MAX_FORWARDS, 0, "70");
    // Asks for the configured time on each refresh, however little the server granted last.
    m->PutIE(QZ_IE_SIP_EXPIRES, 0, std::to_string(sub.expires));
    // Dialog state has its own event package (RFC 4235 3.1).
    m->PutIE(QZ_IE_SIP_EVENT, 0, dialogState ? "dialog" : "presence");
    m->PutIE(QZ_IE_SIP_ACCEPT, 0,
             dialogState ? "application/dialog-info+xml" : "application/pidf+xml");
    m->PutIE(QZ_IE_SIP_CSEQ_METHOD, 0, "SUBSCRIBE");
    // Later SUBSCRIBEs keep the Call-ID of the first; for the first itself only the host part is
    // set here.
    if (!sub.last_call_id.empty()) {
        m->PutIE(QZ_IE_SIP_CALLID, 0, sub.last_call_id);
        m->PutIE(QZ_IE_SIP_CALLID_HOST, 0, sub.last_call_id_host);
    }
    int32_t cseq = p.cseq + 1;
    if (challenge != nullptr) {
        CopyChallengeIdentity(*challenge, *m);
        cseq = CSeqAfter(*challenge, cseq);
        // Leaves before sub changes, so a SUBSCRIBE that cannot be given credentials is sent anew
        // by CheckSubscriptions, kSubscribeRetrySeconds after the last sending.
        if (!AddAccountCredentials(p, *challenge, "sip:" + p.domain, *m)) return;
    }
    // The counter is the account's, not the subscription's: REGISTERs and the account's other
    // subscriptions move it too.
    p.cseq = cseq;
    m->PutIE(QZ_IE_SIP_CSEQ_NUMBER, 0, std::to_string(cseq));
    // No destination: the Request-URI decides.
    const uint32_t id = m_Transport.SendRequest(*m, "", 0);
    sub.connection_id = id;
    // An id of 0 means not sent: QZ_SUB_NONE with last_time at now brings the next try after
    // kSubscribeRetrySeconds.
    sub.state = id == 0 ? QZ_SUB_NONE : challenge != nullptr ? QZ_SUB_AUTH_SENT : QZ_SUB_SENT;
    sub.last_time = now;
    sub.last_call_id = std::string(m->IEValue(QZ_IE_SIP_CALLID));
    sub.last_call_id_host = std::string(m->IEValue(QZ_IE_SIP_CALLID_HOST));
}

// On success sub points into the account's vector and holds only while neither list changes. On
// failure index has run to Count() or was not set, so callers use it only after true.
bool CQZSIPAccounts::FindSubscription(uint32_t connectionId, int32_t& index,
                                      qz_sip_subscription*& sub) {
    if (connectionId == 0) return false;
    for (index = 0; index < Count(); ++index)
        for (qz_sip_subscription& s : m_Accounts[index].profile.subscriptions)
            if (s.connection_id == connectionId) {
                sub = &s;
                return true;
            }
    return false;
}

int32_t CQZSIPAccounts::OnSubscribeOK(uint32_t connectionId, const sip_msg& response,
                                      int64_t now) {
    int32_t index = -1;
    qz_sip_subscription* sub = nullptr;
    if (!FindSubscription(connectionId, index, sub)) return -1;
    if (sub->state != QZ_SUB_SENT && sub->state != QZ_SUB_AUTH_SENT) return -1;
    sub->connection_id = 0;
    // The time asked for stands when the answer has no Expires or one that ExpiresNumber gives as
    // negative: 600 asked and 300 granted make 300, no header leaves 600.
    sub->current_expires = sub->expires;
    if (response.HasIEValue(QZ_IE_SIP_EXPIRES, 0)) {
        const int32_t granted = ExpiresNumber(response.IEValue(QZ_IE_SIP_EXPIRES));
        if (granted >= 0) sub->current_expires = granted;
    }
    const int32_t expires = ClampToInt32(sub->current_expires);
    WriteLog(QZAPI::QZ_LOG_DETAIL, "Subscribed! %d seconds.", expires);
    sub->last_time = now;
    // A grant of 0 ends in QZ_SUB_NONE, from which CheckSubscriptions asks again
    // kSubscribeRetrySeconds later.
    if (expires > 0) {
        sub->state = QZ_SUB_DONE;
        m_Transport.ReportSubscribeStatus(index, 1, expires);
    } else {
        sub->state = QZ_SUB_NONE;
        m_Transport.ReportSubscribeStatus(index, 0, 0);
    }
    return 0;
}

int32_t CQZSIPAccounts::OnSubscribeChallenge(uint32_t connectionId, const sip_msg& response,
                                             int64_t now) {
    int32_t index = -1;
    qz_sip_subscription* sub = nullptr;
    if (!FindSubscription(connectionId, index, sub)) return -1;
    const qz_sip_user_reg_profile& p = m_Accounts[index].profile;
    if (sub->state == QZ_SUB_SENT) {
        // The SUBSCRIBE went where its Request-URI led, which may be another server than the
        // account's proxy, so the digest is given only to a challenge that ChallengeIsAccounts
        // accepts. Unlike in OnChallenge, a stale nonce gets no second answer here.
        if (ChallengeIsAccounts(p, response)) {
            SendSubscribe(index, *sub, now, &response);
            return 0;
        }
        const std::string_view realm = ChallengeRealm(response);
        WriteLog(QZAPI::QZ_LOG_WARNING,
                 "SUBSCRIBE challenge of realm %.*s not answered: not the account's.",
                 static_cast<int>(realm.size()), realm.data());
    }
    // Refused credentials, or a challenge that is not the account's.
    sub->state = QZ_SUB_NONE;
    // Clearing the id makes a late answer miss in FindSubscription; last_time puts the next try
    // kSubscribeRetrySeconds from the refusal.
    sub->connection_id = 0;
    sub->last_time = now;
    m_Transport.ReportSubscribeStatus(index, 0, sub->expires);
    return 0;
}

// Compares whole names only, without Find's fallbacks, so that a NOTIFY is not put down to a
// similar account. The port is cut from the domain: "example.com:5080" equals host "example.com".
int32_t CQZSIPAccounts::IndexOfIdentity(const std::string& host, const std::string& user) const {
    for (int32_t index = 0; index < Count(); ++index) {
        const qz_sip_user_reg_profile& p = m_Accounts[index].profile;
        if (QZAPI::EqualsNoCaseAscii(p.domain.substr(0, p.domain.find(':')), host) &&
            QZAPI::EqualsNoCaseAscii(p.user, user))
            return index;
    }
    return -1;
}

} // namespace QZSIPAPI
