// The SIP server's MESSAGEs and subscriptions: the host's SendMessageText,
// the once-a-second check, and the account a NOTIFY is for.
#include <string>

#include "sip/CQZSIPServer.h"

namespace QZSIPAPI {

namespace {

std::string Text(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

} // namespace

void CQZSIPServer::SendMessageText(int32_t channel, const char* from, const char* to,
                                   const char* content) {
    // Built, sent and filed under both locks: the server thread cannot take
    // the answer before the message is pending.
    QZAPI::CMutexLock serverLock(GetServerMutex());
    std::lock_guard<std::mutex> lock(m_AccountsMutex);
    m_pMessages->Send(channel, Text(from), Text(to), Text(content), CurrentSecond());
}

void CQZSIPServer::CheckSubscriptions(int64_t now) {
    std::lock_guard<std::mutex> lock(m_AccountsMutex);
    m_pAccounts->CheckSubscriptions(now);
    m_pMessages->Check(now);
}

int32_t CQZSIPServer::AccountIndexOfIdentity(const std::string& host, const std::string& user) {
    std::lock_guard<std::mutex> lock(m_AccountsMutex);
    return m_pAccounts->IndexOfIdentity(host, user);
}

} // namespace QZSIPAPI
