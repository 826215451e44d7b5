// The account list: configuration, the host's operations, the choice of an
// account for a call and the once-a-second registration checks.
#include "sip/CQZSIPAccounts.h"

#include <atomic>
#include <cstdio>
#include <functional>

#include "base/ascii.h"
#include "base/config.h"
#include "base/log.h"
#include "sip/sip_uri_parts.h"

namespace QZSIPAPI {

using QZAPI::QZ_LOG_ERROR;
using QZAPI::WriteLog;

namespace {

// A refresh goes out this long before the registration runs out, once the
// granted time is long enough to spare it.
constexpr int32_t kRefreshMargin = 2;
// Granted times up to this are waited out in full, longer ones less kRefreshMargin: 60 is
// refreshed after 60 seconds, 61 after 59.
constexpr int32_t kShortExpires = 60;

// The configuration numbers accounts from 1: RegKey(1, "username") gives
// "qzsrv.sip.reg1.username". snprintf cuts a key at 95 characters instead of writing past the
// buffer.
std::string RegKey(int32_t number, const char* name) {
    char key[96];
    std::snprintf(key, sizeof key, "qzsrv.sip.reg%d.%s", number, name);
    return key;
}

std::string RegText(int32_t number, const char* name) {
    return QZAPI::GetConfigString(RegKey(number, name).c_str(), "");
}

int32_t RegInt(int32_t number, const char* name, int32_t fallback) {
    return QZAPI::GetConfigInt(RegKey(number, name).c_str(), fallback);
}

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// Header texts must not carry a line break: it would start a header of the
// text's own choosing.
bool HeaderTextsSafe(const QZSIPAccountFields& fields) {
    if (HasLineBreak(fields.display_name) || HasLineBreak(fields.user) ||
        HasLineBreak(fields.domain) || HasLineBreak(fields.proxy) ||
        HasLineBreak(fields.auth_user)) {
        WriteLog(QZ_LOG_ERROR, "SIP account %s@%s refused: a name holds a line break.",
                 HasLineBreak(fields.user) ? "?" : fields.user.c_str(),
                 HasLineBreak(fields.domain) ? "?" : fields.domain.c_str());
        return false;
    }
    return true;
}

// Domain and proxy stand in for each other: domain "example.com:5080" without a proxy gives that
// text for both, and so does a proxy without a domain. With neither, both stay empty and CheckOne
// passes the account over. The proxy has to be set first, as the domain's fallback reads it.
void FillProfile(qz_sip_user_reg_profile& p, const QZSIPAccountFields& f, int64_t now) {
    p.display_name = f.display_name;
    p.user = f.user;
    p.domain = f.domain;
    p.proxy = f.proxy.empty() ? f.domain : f.proxy;
    if (p.domain.empty()) p.domain = p.proxy;
    p.auth_user = f.auth_user.empty() ? f.user : f.auth_user;
    p.password = f.password;
    // configured_expires keeps the time to ask for; current_expires moves with what the registrar
    // grants and is 0 once the account is to be unregistered.
    p.configured_expires = p.current_expires = f.expires;
    p.register_flag = f.register_flag;
    p.max_calls = f.max_calls;
    p.retry_interval = f.retry_interval != 0 ? f.retry_interval
                                             : qz_sip_user_reg_profile::kDefaultRetryInterval;
    p.enabled = static_cast<uint8_t>(f.enabled);
    // The first REGISTER follows about two seconds from now.
    p.last_time = now - p.retry_interval + 2;
}

std::string HostOf(const std::string& domain) { return domain.substr(0, domain.find(':')); }

} // namespace

uint32_t CQZSIPAccounts::NextHandle() {
    // Process-wide, so that a removed account's handle never names another.
    static std::atomic<uint32_t> last{0};
    // 0 stands for "no account" in Add, HandleAt and IndexOf, so the counter steps over it when it
    // wraps.
    uint32_t handle = ++last;
    if (handle == 0) handle = ++last;
    return handle;
}

void CQZSIPAccounts::Load(int64_t now) {
    const int32_t count = QZAPI::GetConfigInt("qzsrv.sip.reg.client.num", 0);
    for (int32_t number = 1; number <= count; ++number) {
        QZSIPAccountFields f;
        f.display_name = RegText(number, "displayname");
        f.user = RegText(number, "username");
        f.domain = RegText(number, "domain");
        f.proxy = RegText(number, "proxy");
        f.auth_user = RegText(number, "authorization");
        f.password = RegText(number, "password");
        f.expires = RegInt(number, "expire", qz_sip_user_reg_profile::kDefaultExpires);
        f.register_flag = RegInt(number, "register", 1);
        f.max_calls = RegInt(number, "max.calls", 0);
        f.retry_interval =
            RegInt(number, "retry.interval", qz_sip_user_reg_profile::kDefaultRetryInterval);
        // A refused account leaves no gap: with number 2 refused, number 3 sits at index 1 of a
        // list that was empty before.
        if (Add(f, now) == 0) continue;
        qz_sip_user_reg_profile& added = m_Accounts.back().profile;
        added.subscribe_flag = RegInt(number, "subscribe", 0);
        if (added.subscribe_flag == 0) continue;
        AddSubscriptions(added, RegText(number, "subscribe.addr"),
                         RegInt(number, "subscribe.expire", qz_sip_subscription::kDefaultExpires),
                         RegInt(number, "subscribe.accept", 0), now);
    }
}

uint32_t CQZSIPAccounts::Add(const QZSIPAccountFields& fields, int64_t now) {
    if (!HeaderTextsSafe(fields)) return 0;
    Entry entry{NextHandle(), qz_sip_user_reg_profile(now)};
    FillProfile(entry.profile, fields, now);
    // push_back may move the entries, and with them the profiles that At, Find or ByHandle pointed
    // to. Across an Add, keep the handle and not the pointer.
    m_Accounts.push_back(std::move(entry));
    return m_Accounts.back().handle;
}

// True says only that the handle is known. The entry has to stay until the answer arrives, because
// OnOK finds it by its connection id.
bool CQZSIPAccounts::UnregisterHandle(uint32_t handle, int64_t now) {
    const int32_t index = IndexOf(handle);
    if (index < 0) return false;
    Unregister(index, now);
    return true;
}

// Later accounts move down one index, while their handles stay valid. An answer still under way
// for the erased account then finds no connection and gets -1.
void CQZSIPAccounts::Erase(uint32_t handle) {
    const int32_t index = IndexOf(handle);
    if (index >= 0) m_Accounts.erase(m_Accounts.begin() + index);
}

void CQZSIPAccounts::Enable(uint32_t handle, bool flag, int64_t now) {
    const int32_t index = IndexOf(handle);
    if (index < 0) return;
    qz_sip_user_reg_profile& p = m_Accounts[index].profile;
    if (flag) {
        // Unregister left 0 here, which would keep CheckOne from registering the account again.
        p.current_expires = p.configured_expires;
        // Puts the wait for an unregistered account right at its end: with an interval of 30, the
        // time since is 30 now and 31 a second later, which passes CheckOne's strict comparison.
        p.last_time = now - p.retry_interval;
    } else {
        Unregister(index, now);
    }
    p.enabled = flag ? 1 : 0;
}

int32_t CQZSIPAccounts::IndexOf(uint32_t handle) const {
    if (handle == 0) return -1;
    for (size_t i = 0; i < m_Accounts.size(); ++i)
        if (m_Accounts[i].handle == handle) return static_cast<int32_t>(i);
    return -1;
}

uint32_t CQZSIPAccounts::HandleAt(int32_t index) const {
    return index >= 0 && index < Count() ? m_Accounts[index].handle : 0;
}

const qz_sip_user_reg_profile* CQZSIPAccounts::At(int32_t index) const {
    return index >= 0 && index < Count() ? &m_Accounts[index].profile : nullptr;
}

std::string CQZSIPAccounts::Get(int32_t index, int32_t infoType) const {
    const qz_sip_user_reg_profile* p = At(index);
    if (p == nullptr) return "";
    switch (infoType) {
    case 0: return p->display_name;
    case 1: return p->user;
    case 2: return p->domain;
    case 3: return p->proxy;
    case 4: return p->auth_user;
    case 5: return p->password;
    default: return "";
    }
}

void CQZSIPAccounts::RegStatus(int32_t index, int32_t& status, int32_t& expires) const {
    const qz_sip_user_reg_profile* p = At(index);
    // A refresh puts the state at QZ_REG_SENT, so the account reads as (0, 0) from the sending of
    // the refresh until OnOK takes its answer.
    const bool registered = p != nullptr && p->state == QZ_REG_DONE;
    status = registered ? 1 : 0;
    expires = registered ? p->current_expires : 0;
}

// Makes up to four passes: exact host with user, exact host alone, then the same two with
// "contains". The host outweighs the user: for host example.com and user alice, the accounts alice
// at sip.example.com and bob at example.com give bob, found in the second pass. An empty host
// fails the exact test and passes "contains" for every account. Disabled and unregistered accounts
// are candidates too.
const qz_sip_user_reg_profile* CQZSIPAccounts::Find(const std::string& host,
                                                    const std::string& user) const {
    // An exact domain host first: "contains" alone would let example.com
    // pick an account of sip.example.com.other.
    const auto exact = [&](const qz_sip_user_reg_profile& p) {
        return !host.empty() && QZAPI::EqualsNoCaseAscii(HostOf(p.domain), host);
    };
    const auto contains = [&](const qz_sip_user_reg_profile& p) {
        return p.domain.find(host) != std::string::npos;
    };
    for (const auto& match : {std::function<bool(const qz_sip_user_reg_profile&)>(exact),
                              std::function<bool(const qz_sip_user_reg_profile&)>(contains)}) {
        if (!user.empty())
            for (const Entry& e : m_Accounts)
                if (match(e.profile) && QZAPI::EqualsNoCaseAscii(e.profile.user, user))
                    return &e.profile;
        for (const Entry& e : m_Accounts)
            if (match(e.profile)) return &e.profile;
    }
    return nullptr;
}

uint32_t CQZSIPAccounts::FindHandle(const std::string& host, const std::string& user) const {
    const qz_sip_user_reg_profile* found = Find(host, user);
    for (const Entry& e : m_Accounts)
        if (&e.profile == found) return e.handle;
    return 0;
}

void CQZSIPAccounts::Check(int64_t now) {
    for (int32_t index = 0; index < Count(); ++index) CheckOne(index, now);
}

void CQZSIPAccounts::CheckOne(int32_t index, int64_t now) {
    qz_sip_user_reg_profile& p = m_Accounts[index].profile;
    if (p.register_flag == 0 || p.enabled == 0 || p.domain.empty() || p.proxy.empty()) return;
    const int64_t since = now - p.last_time;
    if (p.state != QZ_REG_DONE) {
        // This covers a REGISTER that got no answer as well as a failed one. current_expires at 0
        // keeps the account unregistered. The comparison is strict: an interval of 30 sends at 31
        // seconds.
        if (since > p.retry_interval && p.last_time != 0 && p.current_expires > 0) {
            p.current_expires = p.configured_expires;
            SendRegister(index, now, nullptr);
        }
    } else if (p.last_time != 0 && p.current_expires > 0) {
        const int32_t e = p.current_expires;
        if (since >= (e > kShortExpires ? e - kRefreshMargin : e)) {
            // Asks for the configured time again, not for the last grant: after 300 granted of
            // 3600 asked, the refresh asks for 3600.
            p.current_expires = p.configured_expires;
            SendRegister(index, now, nullptr);
        }
    }
    // At least every 10 s: a skipped second must not skip a keep-alive.
    if (now - p.last_keep_alive >= kKeepAliveSeconds) {
        const SipUriParts proxy = SplitSipAddress("sip:" + p.proxy);
        if (!proxy.host.empty()) m_Transport.SendRaw("  ", proxy.host, SipPortOr5060(proxy.port));
        p.last_keep_alive = now;
    }
}

int32_t CQZSIPAccounts::UnregisterAll(int64_t now) {
    int32_t sent = 0;
    for (int32_t index = 0; index < Count(); ++index) {
        // Sending moves the account out of QZ_REG_DONE, so a second call right after the first
        // finds none and returns 0.
        if (m_Accounts[index].profile.state != QZ_REG_DONE) continue;
        Unregister(index, now);
        ++sent;
    }
    return sent;
}

int32_t CQZSIPAccounts::UnregisterAt(int32_t index, int64_t now) {
    if (index < 0 || index >= Count()) return 0;
    Unregister(index, now);
    return 1;
}

void CQZSIPAccounts::Unregister(int32_t index, int64_t now) {
    qz_sip_user_reg_profile& p = m_Accounts[index].profile;
    // An account with a REGISTER in flight unregisters when its 2xx comes.
    p.current_expires = 0;
    if (p.state == QZ_REG_DONE) SendRegister(index, now, nullptr);
}

int32_t CQZSIPAccounts::FindConnection(uint32_t connectionId) const {
    // 0 means that no answer is awaited and may stand in many accounts, so it must not match the
    // first of them.
    if (connectionId == 0) return -1;
    for (size_t i = 0; i < m_Accounts.size(); ++i)
        if (m_Accounts[i].profile.connection_id == connectionId) return static_cast<int32_t>(i);
    return -1;
}

} // namespace QZSIPAPI
