// The pending MESSAGEs: sending, the one answer to a challenge, the answers
// and the time-out.
#include "sip/CQZSIPMessages.h"

#include <string_view>

#include "base/log.h"
#include "sip/account_digest.h"
#include "sip/sip_uri_parts.h"
#include "sipstack/sip_defs.h"
#include "sipstack/sip_identifiers.h"
#include "sipstack/sip_msg.h"

namespace QZSIPAPI {

using QZAPI::WriteLog;

namespace {

// SipRandom15's remainder by this, plus one, is the first CSeq of a message, so it lies in 1 to
// 10000: a draw of 12345 gives 2346 and a draw of 20000 gives 1.
constexpr int32_t kCSeqStartRange = 10000;

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

} // namespace

CQZSIPMessages::~CQZSIPMessages() = default;

// Drops the messages without reporting them to their channels. An answer that comes later finds no
// entry and gets -1.
void CQZSIPMessages::Clear() { m_Pending.clear(); }

bool CQZSIPMessages::Send(int32_t channel, const std::string& from, const std::string& to,
                          const std::string& content, int64_t now) {
    const SipUriParts target = SplitSipAddress(to);
    if (target.user.empty() || target.host.empty()) {
        // A To with a line break is not written out, since it would split the log entry in two.
        WriteLog(QZAPI::QZ_LOG_WARNING, "MESSAGE not sent: %s names no user or host.",
                 HasLineBreak(to) ? "the To" : to.c_str());
        return false;
    }
    // Both go into headers as they stand: a line break would start one of
    // the text's own choosing.
    if (HasLineBreak(from) || HasLineBreak(to)) {
        WriteLog(QZAPI::QZ_LOG_ERROR, "MESSAGE not sent: From or To holds a line break.");
        return false;
    }
    // The recipient's address is tried first and the sender's only when that finds no account.
    // Handle 0 does not stop the message: it goes out all the same.
    uint32_t account = m_Accounts.FindHandle(target.host, target.user);
    if (account == 0) {
        const SipUriParts sender = SplitSipAddress(from);
        if (!sender.host.empty()) account = m_Accounts.FindHandle(sender.host, sender.user);
    }
    const qz_sip_user_reg_profile* profile = m_Accounts.ByHandle(account);

    const std::string sentBy = m_Transport.MessageSentBy(target.host);

    auto m = std::make_unique<sip_msg>();
    std::string uri = "sip:" + target.user + "@" + target.host;
    // The port appears only when the To names one: user 100 at host pbx with port 5070 gives
    // sip:100@pbx:5070, without a port sip:100@pbx.
    if (!target.port.empty()) uri.append(":").append(std::to_string(SipPortOr5060(target.port)));
    m->PutIE(QZ_IE_SIP_REQUEST_LINE_METHOD, 0, "MESSAGE");
    m->PutIE(QZ_IE_SIP_REQUEST_LINE_URI, 0, uri);
    m->PutIE(QZ_IE_SIP_REQUEST_LINE_PROTVERSION, 0, "SIP/2.0");
    m->PutIE(QZ_IE_SIP_VIA_PROTOCOL, 0, "SIP/2.0/UDP");
    m->PutIE(QZ_IE_SIP_VIA_ADDRESS, 0, sentBy);
    m->PutIE(QZ_IE_SIP_CALLID_HOST, 0, sentBy);
    m->PutIE(QZ_IE_SIP_FROM, 0, from);
    m->PutIE(QZ_IE_SIP_TO, 0, to);
    // Without an account profile there is no user to name, so the Contact holds the sending
    // address alone.
    m->PutIE(QZ_IE_SIP_CONTACT, 0,
             profile != nullptr ? "<sip:" + profile->user + "@" + sentBy + ">"
                                : "<sip:" + sentBy + ">");
    m->PutIE(QZ_IE_SIP_USER_AGENT, 0, m_Transport.UserAgent());
    m->PutIE(QZ_IE_SIP_MAX_FORWARDS, 0, "70");

    Pending pending;
    pending.channel = channel;
    pending.account = account;
    pending.cseq = SipRandom15() % kCSeqStartRange + 1;
    m->PutIE(QZ_IE_SIP_CSEQ_NUMBER, 0, std::to_string(pending.cseq));
    m->PutIE(QZ_IE_SIP_CSEQ_METHOD, 0, "MESSAGE");
    if (!content.empty()) m->PutIE(QZ_IE_TEXT_PLAIN_BODY, 0, content);
    pending.message = std::move(m);
    pending.time = now;
    // Filed first, and kept even when the send fails: the time-out then
    // reports it. No destination: the Request-URI decides.
    Pending& filed = m_Pending.emplace_back(std::move(pending));
    // A list element keeps its address, so the reference still holds here. An id of 0 marks a
    // failed send; FindConnection never matches it, which leaves the entry to Check.
    filed.connection_id = m_Transport.SendRequest(*filed.message, "", 0);
    return true;
}

void CQZSIPMessages::Check(int64_t now) {
    for (auto it = m_Pending.begin(); it != m_Pending.end();) {
        // The successor is taken before the erase, which invalidates the iterator of the erased
        // element only.
        const auto next = std::next(it);
        // The comparison is strict: a message sent at second 100 is still pending at 106 and
        // reported at 107.
        if (now - it->time > kTimeoutSeconds) {
            m_Transport.ReportMessageDelivered(it->channel, 408, "Request Timeout");
            m_Pending.erase(it);
        }
        it = next;
    }
}

CQZSIPMessages::Iterator CQZSIPMessages::FindConnection(uint32_t connectionId) {
    // Entries whose send failed all hold id 0, so a search for 0 must not pick one of them.
    if (connectionId == 0) return m_Pending.end();
    for (auto it = m_Pending.begin(); it != m_Pending.end(); ++it)
        if (it->connection_id == connectionId) return it;
    return m_Pending.end();
}

void CQZSIPMessages::Finish(Iterator it, const sip_msg& answer, int32_t fallbackCode,
                            const char* fallbackText) {
    const int code = answer.GetStatusCode();
    const std::string_view reason = answer.IEValue(QZ_IE_SIP_RESPONSE_LINE_STATUS_STRING);
    // Only a code of a SIP status line is passed on with its own reason. A failure that carries
    // none, such as code 0, is reported with the caller's fallback pair.
    if (code >= 100 && code <= 699)
        m_Transport.ReportMessageDelivered(it->channel, code, std::string(reason));
    else
        m_Transport.ReportMessageDelivered(it->channel, fallbackCode, fallbackText);
    // Erased last, because the reports above still read the channel from the entry. The iterator
    // is dead once this method returns.
    m_Pending.erase(it);
}

int32_t CQZSIPMessages::OnOK(uint32_t connectionId, const sip_msg& response) {
    const Iterator it = FindConnection(connectionId);
    if (it == m_Pending.end()) return -1;
    Finish(it, response, 200, "OK");
    return 0;
}

int32_t CQZSIPMessages::OnChallenge(uint32_t connectionId, const sip_msg& response,
                                    int64_t now) {
    const Iterator it = FindConnection(connectionId);
    if (it == m_Pending.end()) return -1;
    // State 1 allows a single retry. A second challenge, or a retry that could not be sent, falls
    // through to Finish and ends the message with the challenge's own code, normally 401 or 407.
    if (it->state == 1 && ResendWithAuth(*it, response, now)) return 0;
    Finish(it, response, 401, "Unauthorized");
    return 0;
}

int32_t CQZSIPMessages::OnError(uint32_t connectionId, const sip_msg& message) {
    const Iterator it = FindConnection(connectionId);
    if (it == m_Pending.end()) return -1;
    Finish(it, message, 400, "Bad Request");
    return 0;
}

bool CQZSIPMessages::ResendWithAuth(Pending& pending, const sip_msg& challenge, int64_t now) {
    const qz_sip_user_reg_profile* account = m_Accounts.ByHandle(pending.account);
    if (account == nullptr || !pending.message) return false;
    if (!ChallengeIsAccounts(*account, challenge)) {
        // The realm is a view without a terminating zero, so its length goes along as the
        // precision.
        WriteLog(QZAPI::QZ_LOG_WARNING,
                 "MESSAGE challenge of realm %.*s not answered: not the account's.",
                 static_cast<int>(ChallengeRealm(challenge).size()),
                 ChallengeRealm(challenge).data());
        return false;
    }
    sip_msg resend;
    // The credentials go into a copy; the pending message stays as it was first sent.
    resend.Copy(*pending.message);
    const int32_t cseq = CSeqAfter(challenge, pending.cseq + 1);
    resend.PutIE(QZ_IE_SIP_CSEQ_NUMBER, 0, std::to_string(cseq));
    // A new transaction (RFC 3261 8.1.3.5): a branch of its own.
    resend.DeleteIE(QZ_IE_SIP_VIA_BRANCH, 0);
    // The digest covers the URI, so it is read back from the request itself and not built anew.
    const std::string uri(pending.message->IEValue(QZ_IE_SIP_REQUEST_LINE_URI));
    if (!AddAccountCredentials(*account, challenge, uri, resend)) return false;
    // Where the first one went: the challenge came from there, and a nonce
    // is good only with the server that issued it.
    const uint32_t id = m_Transport.SendRequest(resend, "", 0);
    // Up to here the entry is unchanged, so on each failure OnChallenge can still finish it under
    // its old id.
    if (id == 0) return false;
    // The new id replaces the old one, so a late answer to the first request no longer matches.
    // The new time gives the second request its own full time-out.
    pending.cseq = cseq;
    pending.connection_id = id;
    pending.state = 2;
    pending.time = now;
    return true;
}

} // namespace QZSIPAPI
