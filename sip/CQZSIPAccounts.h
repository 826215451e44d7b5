#pragma once
// CQZSIPAccounts: the SIP server's client accounts. Each enabled account
// registers with its proxy, answers one digest challenge, refreshes before
// its registration runs out, keeps the NAT binding towards its proxy open
// and reports every change as a "RegStatus" event. The host knows an account
// by a handle (a 32-bit number never reused in the process) and by its
// index in the list.
//
// Not thread-safe: the SIP server calls every operation under its mutex.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sip/qz_sip_user_reg_profile.h"

namespace QZSIPAPI {

class sip_msg;

// What the accounts need from the SIP server: sending, the addresses to
// write and the host's event line.
class QZSIPAccountTransport {
  public:
    virtual ~QZSIPAccountTransport() = default;
    // Sends the request in a new connection to host and port (no host: the
    // Request-URI decides); its connection id, 0 when it was not sent.
    virtual uint32_t SendRequest(sip_msg& request, const std::string& host, uint16_t port) = 0;
    virtual void SendRaw(const std::string& text, const std::string& host, uint16_t port) = 0;
    // "address:port" to write as Via sent-by and Contact towards the host.
    virtual std::string SentBy(const std::string& proxyHost) = 0;
    virtual std::string UserAgent() = 0;
    virtual void ReportRegStatus(int32_t index, int32_t status, int32_t expires) = 0;
    virtual void ReportSubscribeStatus(int32_t index, int32_t status, int32_t expires) = 0;
    // "address:port" for a MESSAGE to the host: the local address on the
    // host's private network, else the mapped one.
    virtual std::string MessageSentBy(const std::string& host) = 0;
    virtual void ReportMessageDelivered(int32_t channel, int32_t code, const std::string& text) = 0;
};

// The arguments of an account the host adds.
struct QZSIPAccountFields {
    std::string display_name;
    std::string user;
    std::string domain;
    std::string proxy;
    std::string auth_user;
    std::string password;
    int32_t expires = qz_sip_user_reg_profile::kDefaultExpires;
    int32_t register_flag = 1;
    int32_t max_calls = 0;
    int32_t retry_interval = qz_sip_user_reg_profile::kDefaultRetryInterval;
    int32_t enabled = 1;
};

class CQZSIPAccounts {
  public:
    static constexpr int64_t kKeepAliveSeconds = 10;

    explicit CQZSIPAccounts(QZSIPAccountTransport& transport) : m_Transport(transport) {}

    // The accounts of qzsrv.sip.reg%d.*, appended; an account whose display
    // name, user or domain holds CR or LF is skipped (logged).
    void Load(int64_t now);
    // The new account's handle; 0 when its texts are refused (logged).
    uint32_t Add(const QZSIPAccountFields& fields, int64_t now);
    // Sends the expires-0 REGISTER of a registered account; false for an
    // unknown handle. The caller then waits and calls Erase.
    bool UnregisterHandle(uint32_t handle, int64_t now);
    void Erase(uint32_t handle);
    void Enable(uint32_t handle, bool flag, int64_t now);
    void Clear() { m_Accounts.clear(); }

    int32_t Count() const { return static_cast<int32_t>(m_Accounts.size()); }
    int32_t IndexOf(uint32_t handle) const;
    uint32_t HandleAt(int32_t index) const;
    // 0 display name, 1 user, 2 domain, 3 proxy, 4 authorization user,
    // 5 password; "" otherwise.
    std::string Get(int32_t index, int32_t infoType) const;
    // (1, expires) when registered, else (0, 0).
    void RegStatus(int32_t index, int32_t& status, int32_t& expires) const;
    const qz_sip_user_reg_profile* At(int32_t index) const;

    // The account for a call or MESSAGE to the host: an account whose domain
    // host equals the host (user equal without regard to case first, when
    // given), then one whose domain contains it; null when none.
    const qz_sip_user_reg_profile* Find(const std::string& host, const std::string& user) const;
    // The handle of the account Find chooses; 0 when none.
    uint32_t FindHandle(const std::string& host, const std::string& user) const;
    // Null for a handle that names no account (any more).
    const qz_sip_user_reg_profile* ByHandle(uint32_t handle) const { return At(IndexOf(handle)); }

    // Once a second: REGISTERs due, refreshes and keep-alives.
    void Check(int64_t now);
    // Every registered account unregisters; how many REGISTERs were sent.
    int32_t UnregisterAll(int64_t now);
    // 1 for an index in the list (the account unregistered when registered).
    int32_t UnregisterAt(int32_t index, int64_t now);

    // Answers to the accounts' REGISTERs: 0 when an account took it.
    int32_t OnOK(uint32_t connectionId, const sip_msg& response, int64_t now);
    int32_t OnChallenge(uint32_t connectionId, const sip_msg& response, int64_t now);
    int32_t OnError(uint32_t connectionId, int64_t now);

    // Subscriptions (CQZSIPAccounts_subscribe.cpp). Once a second, for the
    // registered accounts: SUBSCRIBEs due and refreshes.
    void CheckSubscriptions(int64_t now);
    // Answers to the SUBSCRIBEs: 0 when a subscription took it.
    int32_t OnSubscribeOK(uint32_t connectionId, const sip_msg& response, int64_t now);
    int32_t OnSubscribeChallenge(uint32_t connectionId, const sip_msg& response, int64_t now);
    // The index of the first account whose domain and user equal the host
    // and user (without regard to case); -1 when none. A NOTIFY's To names
    // the account it is for.
    int32_t IndexOfIdentity(const std::string& host, const std::string& user) const;

  private:
    struct Entry {
        uint32_t handle = 0;
        qz_sip_user_reg_profile profile;
    };

    // CheckRegistrations' work for one account.
    void CheckOne(int32_t index, int64_t now);
    void SendRegister(int32_t index, int64_t now, const sip_msg* challenge);
    // The REGISTER of the account, without credentials.
    std::unique_ptr<sip_msg> BuildRegister(const qz_sip_user_reg_profile& account);
    int32_t FindConnection(uint32_t connectionId) const;
    void Unregister(int32_t index, int64_t now);
    void EndAttempt(int32_t index, int64_t now, int32_t expiresReported);
    uint32_t NextHandle();
    // One subscription per address of the ";"-separated list; an address
    // holding a line break is skipped (logged).
    static void AddSubscriptions(qz_sip_user_reg_profile& account, const std::string& addresses,
                                 int32_t expires, int32_t accept, int64_t now);
    void SendSubscribe(int32_t index, qz_sip_subscription& sub, int64_t now,
                       const sip_msg* challenge);
    // The account and subscription with the connection id; false when none.
    bool FindSubscription(uint32_t connectionId, int32_t& index, qz_sip_subscription*& sub);

    QZSIPAccountTransport& m_Transport;
    std::vector<Entry> m_Accounts;
};

} // namespace QZSIPAPI
