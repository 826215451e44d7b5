// The SIP server's client accounts: the host's operations, the choice of an
// account for calls, the per-second check, the answers of their REGISTERs
// and the way out through the SIP group.
#include <string>

#include "base/HostAddresses.h"
#include "sip/CQZSIPAPICC.h"
#include "sip/CQZSIPServer.h"
#include "sipstack/CQZSIPGroup.h"
#include "telephony/CQZEventLineWriter.h"

namespace QZSIPAPI {

namespace {

// The pause between a removed account's expires-0 REGISTER and its removal,
// so that the answer still finds it.
constexpr uint32_t kRemovePauseMs = 100;

// Host strings may arrive as null, and building a std::string from null is undefined, so null
// becomes the empty string.
std::string Text(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

// Copies the profile by value while the caller still holds m_AccountsMutex, so the result stays
// usable after the lock is gone. A null profile gives false and leaves out untouched, so callers
// must test the result before reading it.
bool CopyAccount(const qz_sip_user_reg_profile* found, QZSIPCallAccount& out) {
    if (found == nullptr) return false;
    out.display_name = found->display_name;
    out.user = found->user;
    out.domain = found->domain;
    out.proxy = found->proxy;
    out.auth_user = found->auth_user;
    out.password = found->password;
    out.expires = found->configured_expires;
    // Cleared for each copy, even one made by GetDefaultAccount, so a struct used twice carries no
    // old flag. A caller that needs the flag has to set it after the copy.
    out.is_default = false;
    return true;
}

} // namespace

// Joins the accounts and the messages to the SIP group and the event line writer; MakeAccounts
// gives one instance to both. The group is asked for anew in each call that needs it and may be
// null, so those methods have an answer for that case. It keeps a reference to the server and must
// not outlive it.
class QZSIPServerAccountTransport final : public QZSIPAccountTransport {
  public:
    explicit QZSIPServerAccountTransport(CQZSIPServer& server) : m_Server(server) {}

    // Returns the connection ID under which the request went out, the same kind of ID the
    // OnClientTransaction methods match answers by. Having no group, getting no ID and failing to
    // send all give 0, so callers must treat 0 as not sent.
    uint32_t SendRequest(sip_msg& request, const std::string& host, uint16_t port) override {
        CQZSIPGroup* group = m_Server.GetSIPGroup();
        uint32_t id = 0;
        if (group == nullptr || group->NewConnectionID(&id) != 0) return 0;
        // The port counts only together with a host: an empty host with port 5070 is passed on as
        // null and 0.
        const int32_t sent =
            group->SendMessage(&request, host.empty() ? nullptr : host.c_str(), host.empty() ? 0 : port, id);
        return sent == 0 ? id : 0;
    }
    // Sends the text outside any transaction: no connection ID is made, so no answer can be
    // matched to it. Without a group the call does nothing.
    void SendRaw(const std::string& text, const std::string& host, uint16_t port) override {
        if (CQZSIPGroup* group = m_Server.GetSIPGroup())
            group->SendRawText(text.c_str(), static_cast<uint16_t>(text.size()), host.c_str(), port);
    }
    // Chooses the host and port by the publicIPInRTP setting. "0" gives the mapped address with
    // the mapped port, another non-empty value gives that value with the local port, and an empty
    // one gives the local address chosen for the proxy. If no local address is found, the mapped
    // pair is used after all.
    std::string SentBy(const std::string& proxyHost) override {
        CQZSIPGroup* group = m_Server.GetSIPGroup();
        if (group == nullptr) return "";
        const std::string mapped =
            group->GetMappedAddress() + ":" + std::to_string(group->GetMappedPort());
        const std::string configured = m_Server.GetSettings().publicIPInRTP;
        if (configured == "0") return mapped;
        sip_group_config config;
        // The mapped port fits only the mapped address, so the other choices take the port the
        // group is configured with. The mapped port stands in when the configuration cannot be
        // read.
        const uint16_t localPort =
            group->GetConfig(&config) == 0 ? config.port : group->GetMappedPort();
        if (!configured.empty()) return configured + ":" + std::to_string(localPort);
        const char* local = QZAPI::ChooseLocalAddress(proxyHost.c_str());
        if (local != nullptr && *local != '\0') return std::string(local) + ":" + std::to_string(localPort);
        return mapped;
    }
    // The default name keeps the result non-empty in form even before a group exists, unlike
    // SentBy, which then returns an empty string.
    std::string UserAgent() override {
        CQZSIPGroup* group = m_Server.GetSIPGroup();
        return group != nullptr ? group->GetUserAgent() : std::string(kDefaultSipUserAgent);
    }
    // The writer is looked up for each event; while none is active the event is dropped, not kept
    // for later.
    void ReportRegStatus(int32_t index, int32_t status, int32_t expires) override {
        if (QZAPI::CQZEventLineWriter* writer = QZAPI::GetActiveEventLineWriter())
            writer->SendEvent_RegStatus(index, status, expires);
    }
    void ReportSubscribeStatus(int32_t index, int32_t status, int32_t expires) override {
        if (QZAPI::CQZEventLineWriter* writer = QZAPI::GetActiveEventLineWriter())
            writer->SendEvent_SubscribeStatus(index, status, expires);
    }
    // Differs from SentBy in that publicIPInRTP plays no part. The local address is used only if
    // the group's configuration can be read too, because its port comes from there; otherwise the
    // mapped address and port are used together.
    std::string MessageSentBy(const std::string& host) override {
        CQZSIPGroup* group = m_Server.GetSIPGroup();
        if (group == nullptr) return "";
        sip_group_config config;
        const char* local = QZAPI::ChooseLocalAddress(host.c_str());
        if (local != nullptr && *local != '\0' && group->GetConfig(&config) == 0)
            return std::string(local) + ":" + std::to_string(config.port);
        return group->GetMappedAddress() + ":" + std::to_string(group->GetMappedPort());
    }
    void ReportMessageDelivered(int32_t channel, int32_t code, const std::string& text) override {
        // The line writer makes the peer's reason phrase safe for a field.
        if (QZAPI::CQZEventLineWriter* writer = QZAPI::GetActiveEventLineWriter())
            writer->SendEvent_MessageTextDelivered(channel, code, text.c_str());
    }

  private:
    CQZSIPServer& m_Server;
};

// The order matters, as each object is built from those before it. The other account methods use
// these pointers without a null check, so this has to run before them.
void CQZSIPServer::MakeAccounts() {
    m_pAccountTransport = std::make_unique<QZSIPServerAccountTransport>(*this);
    m_pAccounts = std::make_unique<CQZSIPAccounts>(*m_pAccountTransport);
    m_pMessages = std::make_unique<CQZSIPMessages>(*m_pAccountTransport, *m_pAccounts);
}

// Clearing first makes a repeated load replace the accounts instead of adding to them.
void CQZSIPServer::LoadAccounts() {
    std::lock_guard<std::mutex> lock(m_AccountsMutex);
    m_pAccounts->Clear();
    m_pAccounts->Load(CurrentSecond());
}

// Only the contents go; the objects stay, so a later call still finds valid pointers. Messages are
// cleared before the accounts they were built with.
void CQZSIPServer::FreeAccounts() {
    std::lock_guard<std::mutex> lock(m_AccountsMutex);
    m_pMessages->Clear();
    m_pAccounts->Clear();
}

// Either pointer may be null when the host wants just one value. Both values are read under one
// lock, so they belong together.
void CQZSIPServer::GetSIPAccountRegStatus(int32_t account, int32_t* status, int32_t* regTime) {
    int32_t s = 0, t = 0;
    {
        std::lock_guard<std::mutex> lock(m_AccountsMutex);
        m_pAccounts->RegStatus(account, s, t);
    }
    if (status != nullptr) *status = s;
    if (regTime != nullptr) *regTime = t;
}

// Returns the handle by which the host later enables or removes the account. The server mutex is
// taken before m_AccountsMutex, as in the other methods that need both; the reverse order could
// deadlock. The answer handlers also need m_AccountsMutex, so no answer is handled before Add has
// finished.
uint32_t CQZSIPServer::SIPAccountAdd(const char* displayName, const char* user,
                                     const char* domain, const char* proxy, const char* authUser,
                                     const char* password, int32_t expires, int32_t registerFlag,
                                     int32_t maxCalls, int32_t retryInterval, int32_t enabled) {
    QZSIPAccountFields fields;
    fields.display_name = Text(displayName);
    fields.user = Text(user);
    fields.domain = Text(domain);
    fields.proxy = Text(proxy);
    fields.auth_user = Text(authUser);
    fields.password = Text(password);
    fields.expires = expires;
    fields.register_flag = registerFlag;
    fields.max_calls = maxCalls;
    fields.retry_interval = retryInterval;
    fields.enabled = enabled;
    QZAPI::CMutexLock serverLock(GetServerMutex());
    std::lock_guard<std::mutex> lock(m_AccountsMutex);
    return m_pAccounts->Add(fields, CurrentSecond());
}

// Works in two steps, unregister and erase, and blocks the caller for the pause between them. If
// UnregisterHandle returns false, it ends without pause or erase.
void CQZSIPServer::SIPAccountRemove(uint32_t handle) {
    {
        QZAPI::CMutexLock serverLock(GetServerMutex());
        std::lock_guard<std::mutex> lock(m_AccountsMutex);
        if (!m_pAccounts->UnregisterHandle(handle, CurrentSecond())) return;
    }
    // Both locks are free during the pause, since the answer can reach the account only through a
    // handler that takes m_AccountsMutex.
    SleepMs(kRemovePauseMs);
    QZAPI::CMutexLock serverLock(GetServerMutex());
    std::lock_guard<std::mutex> lock(m_AccountsMutex);
    // Other threads may have changed the accounts during the pause, so the account is named by its
    // handle and not by a position found earlier.
    m_pAccounts->Erase(handle);
}

int32_t CQZSIPServer::SIPAccountCount() {
    std::lock_guard<std::mutex> lock(m_AccountsMutex);
    return m_pAccounts->Count();
}

int32_t CQZSIPServer::SIPAccountIndex(uint32_t handle) {
    std::lock_guard<std::mutex> lock(m_AccountsMutex);
    return m_pAccounts->IndexOf(handle);
}

uint32_t CQZSIPServer::SIPAccountHandle(int32_t index) {
    std::lock_guard<std::mutex> lock(m_AccountsMutex);
    return m_pAccounts->HandleAt(index);
}

// The CString is built before the lock is released, so it does not depend on the account
// afterwards.
QZAPI::CString CQZSIPServer::SIPAccountGet(int32_t index, int32_t infoType) {
    std::lock_guard<std::mutex> lock(m_AccountsMutex);
    return QZAPI::CString(m_pAccounts->Get(index, infoType).c_str());
}

void CQZSIPServer::SIPAccountEnable(uint32_t handle, int32_t flag) {
    QZAPI::CMutexLock serverLock(GetServerMutex());
    std::lock_guard<std::mutex> lock(m_AccountsMutex);
    m_pAccounts->Enable(handle, flag != 0, CurrentSecond());
}

// Hands out a copy and not the profile itself, because another thread may change or remove the
// account once the lock is free.
bool CQZSIPServer::FindAccount(const std::string& host, const std::string& user,
                               QZSIPCallAccount& out) {
    std::lock_guard<std::mutex> lock(m_AccountsMutex);
    return CopyAccount(m_pAccounts->Find(host, user), out);
}

bool CQZSIPServer::HasAccounts() {
    std::lock_guard<std::mutex> lock(m_AccountsMutex);
    return m_pAccounts->Count() > 0;
}

// The account at index 0 serves as the default. If there is none to copy, the result is false.
bool CQZSIPServer::GetDefaultAccount(QZSIPCallAccount& out) {
    std::lock_guard<std::mutex> lock(m_AccountsMutex);
    return CopyAccount(m_pAccounts->At(0), out);
}

// Takes an index where SIPAccountRemove takes a handle, and no Erase follows.
int32_t CQZSIPServer::UnregisterAccount(int32_t index) {
    QZAPI::CMutexLock serverLock(GetServerMutex());
    std::lock_guard<std::mutex> lock(m_AccountsMutex);
    return m_pAccounts->UnregisterAt(index, CurrentSecond());
}

int32_t CQZSIPServer::UnregisterAccounts() {
    QZAPI::CMutexLock serverLock(GetServerMutex());
    std::lock_guard<std::mutex> lock(m_AccountsMutex);
    return m_pAccounts->UnregisterAll(CurrentSecond());
}

void CQZSIPServer::CheckRegistrations(int64_t now) {
    std::lock_guard<std::mutex> lock(m_AccountsMutex);
    m_pAccounts->Check(now);
}

// Each answer goes to the accounts' REGISTERs, then their SUBSCRIBEs, then
// the pending MESSAGEs.
int32_t CQZSIPServer::OnClientTransactionOK(uint32_t connectionId, const sip_msg& response) {
    std::lock_guard<std::mutex> lock(m_AccountsMutex);
    const int64_t now = CurrentSecond();
    if (m_pAccounts->OnOK(connectionId, response, now) == 0) return 0;
    if (m_pAccounts->OnSubscribeOK(connectionId, response, now) == 0) return 0;
    return m_pMessages->OnOK(connectionId, response);
}

int32_t CQZSIPServer::OnClientTransactionChallenge(uint32_t connectionId,
                                                   const sip_msg& response) {
    std::lock_guard<std::mutex> lock(m_AccountsMutex);
    const int64_t now = CurrentSecond();
    if (m_pAccounts->OnChallenge(connectionId, response, now) == 0) return 0;
    if (m_pAccounts->OnSubscribeChallenge(connectionId, response, now) == 0) return 0;
    return m_pMessages->OnChallenge(connectionId, response, now);
}

// The accounts get only the ID and the time, while the message itself goes on to the MESSAGEs
// alone. No separate step for SUBSCRIBEs is made here.
int32_t CQZSIPServer::OnClientTransactionError(uint32_t connectionId, const sip_msg& message) {
    std::lock_guard<std::mutex> lock(m_AccountsMutex);
    if (m_pAccounts->OnError(connectionId, CurrentSecond()) == 0) return 0;
    return m_pMessages->OnError(connectionId, message);
}

} // namespace QZSIPAPI
