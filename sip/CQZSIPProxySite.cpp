// A proxy site's users: the host's operations, the registration record and
// its report, and the per-second check with its OPTIONS probes and
// message-summary NOTIFYs.
#include "sip/CQZSIPProxySite.h"

#include "sip/CQZSIPProxySession.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string.h>

#include "base/HostAddresses.h"
#include "base/ascii.h"
#include "sip/sip_uri_parts.h"
#include "sipstack/CQZSIPGroup.h"
#include "sipstack/sip_msg.h"

namespace QZSIPAPI {

using QZAPI::QZ_LOG_DETAIL;

namespace {

// A probe is sent this long after the last one or its answer.
constexpr int64_t kProbeIntervalSeconds = 30;
// An unanswered probe or NOTIFY expires the user after this long.
constexpr int64_t kProbeTimeoutSeconds = 6;

// The end is exclusive: registered at 1000 for 60 seconds, a user counts from 1000 to 1059 and no
// longer at 1060. A time before the registration does not count either.
bool IsRegisteredNow(const ProxyRegistration& r, int64_t now) {
    return !r.contact.empty() && !r.from.empty() && r.regTime != 0 && r.expires != 0 &&
           now >= r.regTime && now < r.regTime + r.expires;
}

// The Contact our requests to a user carry, from the user's recorded From.
std::string ContactFromRecordedFrom(const std::string& from) {
    // Only user, host and port survive: a From of "Ann" <sip:100@pbx:5062>;tag=7 becomes
    // <sip:100@pbx:5062>.
    const SipUriParts parts = SplitSipAddress(from);
    std::string contact = "<sip:";
    if (!parts.user.empty()) contact += parts.user + "@";
    contact += parts.host;
    if (!parts.port.empty()) {
        contact += ':';
        contact += std::to_string(SipPortOr5060(parts.port));
    }
    contact += '>';
    return contact;
}

// The recorded contact's URI: from "sip:" up to the next ">".
std::string RequestUriOf(const std::string& contact) {
    // For <sip:100@pbx:5062>;expires=60 this yields sip:100@pbx:5062, without the brackets and
    // what follows them. When either mark is absent the result is empty, and SendUserRequest then
    // sends nothing.
    const size_t start = contact.find("sip:");
    if (start == std::string::npos) return {};
    const size_t end = contact.find('>', start);
    if (end == std::string::npos) return {};
    return contact.substr(start, end - start);
}

} // namespace

// explicit_bzero is used because a plain memset just before the memory is freed may be optimized
// away.
ProxyUserRecord::~ProxyUserRecord() { explicit_bzero(password.data(), password.size()); }

CQZSIPProxySite::CQZSIPProxySite(int32_t index, std::vector<std::string> domains,
                                 ProxySiteSwitches switches)
    : m_nIndex(index), m_Domains(std::move(domains)), m_Switches(switches),
      m_pSessions(std::make_unique<CQZSIPProxySessionManager>()) {}

CQZSIPProxySite::~CQZSIPProxySite() = default;

std::string CQZSIPProxySite::GetUserPassword(const std::string& user) {
    QZAPI::CMutexLock lock(m_UserMutex);
    const auto found = m_Users.find(user);
    return found != m_Users.end() && found->second.enabled ? found->second.password
                                                           : std::string();
}

void CQZSIPProxySite::SetUserInfo(const std::string& user, const std::string& password,
                                  const ProxyRegistration& registration) {
    if (user.empty()) return;
    QZAPI::CMutexLock lock(m_UserMutex);
    auto found = m_Users.find(user);
    if (password.empty()) {
        if (found != m_Users.end()) {
            // The probe is cleared while the record still exists, so m_Probes keeps no id that
            // leads to a removed user.
            SetProbe(found->second, 0);
            m_Users.erase(found);
        }
        return;
    }
    // A new record is made in place by the map, since ProxyUserRecord cannot be copied.
    ProxyUserRecord& record = found != m_Users.end() ? found->second : m_Users[user];
    record.enabled = true;
    // Wiped before the assignment, which may free the old buffer with the previous password still
    // in it.
    explicit_bzero(record.password.data(), record.password.size());
    record.password = password;
    record.registration = registration;
    // The table's key wins over the name in the registration: SetProbe files this name, and
    // OnProbeAnswer looks the user up by it.
    record.registration.user = user;
}

void CQZSIPProxySite::SetUserMsg(const std::string& user, bool waiting,
                                 const std::string& account, const int32_t counts[4]) {
    if (user.empty()) return;
    QZAPI::CMutexLock lock(m_UserMutex);
    const auto found = m_Users.find(user);
    if (found == m_Users.end()) return;
    ProxyUserRecord& record = found->second;
    // Nothing is sent here. CheckUsers sends the NOTIFY once the user is enabled and registered; a
    // second call before that overwrites the data, so only the latest state goes out.
    record.msgPending = true;
    record.msgWaiting = waiting;
    record.msgAccount = account;
    // The parameter is a plain pointer in spite of its bound, so the size comes from the record:
    // the caller must supply four values.
    std::memcpy(record.msgCounts, counts, sizeof record.msgCounts);
}

void CQZSIPProxySite::DisableAllUsers() {
    QZAPI::CMutexLock lock(m_UserMutex);
    for (auto& [name, record] : m_Users) {
        // The records stay, with password and registration, but GetUserPassword and GetUserInfo
        // treat them as unknown and CheckUsers skips them until SetUserInfo enables them again.
        record.enabled = false;
        record.msgPending = false;
    }
}

void CQZSIPProxySite::SetUserAuthType(const std::string& user, int32_t type) {
    QZAPI::CMutexLock lock(m_UserMutex);
    const auto found = m_Users.find(user);
    if (found != m_Users.end()) found->second.authType = type;
}

ProxyUserInfo CQZSIPProxySite::GetUserInfo(const std::string& user) {
    ProxyUserInfo info;
    QZAPI::CMutexLock lock(m_UserMutex);
    const auto found = m_Users.find(user);
    // A disabled user looks like an unknown one: the caller gets the defaults with found false.
    if (found == m_Users.end() || !found->second.enabled) return info;
    const ProxyUserRecord& record = found->second;
    info.found = true;
    info.userName = user;
    info.regTime = record.registration.regTime;
    info.expires = record.registration.expires;
    info.contact = record.registration.contact;
    info.userAgent = record.registration.userAgent;
    info.natType = record.registration.natType;
    info.authType = record.authType;
    return info;
}

size_t CQZSIPProxySite::GetUserCount() {
    QZAPI::CMutexLock lock(m_UserMutex);
    return m_Users.size();
}

bool CQZSIPProxySite::IsLocalDomain(const std::string& host) const {
    for (const std::string& domain : m_Domains) {
        // Whole names are compared, so a subdomain of a listed domain is not local.
        if (QZAPI::EqualsNoCaseAscii(domain, host)) return true;
    }
    return false;
}

void CQZSIPProxySite::OnProxyUserRegistered(const ProxyRegistration& registration) {
    {
        // The inner block releases the user mutex before the report goes out.
        QZAPI::CMutexLock lock(m_UserMutex);
        const auto found = m_Users.find(registration.user);
        // A name not in the table is not added, yet its registration is still logged and reported.
        if (found != m_Users.end()) found->second.registration = registration;
    }
    WriteLog(QZ_LOG_DETAIL, "CQZSIPProxySite::OnProxyUserRegistered(%s,%d,%s,%s)",
             registration.user.c_str(), registration.expires, registration.contact.c_str(),
             registration.userAgent.c_str());
    Report(registration);
}

void CQZSIPProxySite::Report(const ProxyRegistration& registration) {
    // The pointer is loaded once, so the test and the call see the same receiver.
    if (CQZSIPProxyReports* reports = GetSIPProxyReports()) {
        reports->On_ProxyUserRegistered(m_nIndex, registration);
    }
}

void CQZSIPProxySite::CheckUsers(CQZSIPGroup* group, int64_t now) {
    QZAPI::CMutexLock lock(m_UserMutex);
    for (auto& [name, record] : m_Users) {
        if (!record.enabled || !IsRegisteredNow(record.registration, now)) continue;
        if (record.msgPending) {
            // The NOTIFY takes the user's one probe slot, displacing an OPTIONS still in flight.
            // With the time set to now, ProcessProxyUserStatus below neither probes nor expires
            // the user in this round.
            SetProbe(record, SendUserRequest(group, record, true));
            record.lastProbeTime = now;
            record.msgPending = false;
        }
        ProcessProxyUserStatus(group, record, now);
    }
}

void CQZSIPProxySite::ProcessProxyUserStatus(CQZSIPGroup* group, ProxyUserRecord& record,
                                             int64_t now) {
    // With nothing in flight the user waits for the next probe; otherwise the time-out below runs.
    // A probe sent at 100 and unanswered expires the user at 106; answered at 102, the next one is
    // due at 132. A new record has time 0, so its first check probes at once.
    if (record.probeInFlight == 0) {
        if (now - record.lastProbeTime >= kProbeIntervalSeconds) {
            SetProbe(record, SendUserRequest(group, record, false));
            record.lastProbeTime = now;
        }
        return;
    }
    if (now - record.lastProbeTime < kProbeTimeoutSeconds) return;
    ProxyRegistration& r = record.registration;
    WriteLog(QZ_LOG_DETAIL,
             "CQZSIPProxySite::ProcessProxyUserStatus user status turns to expired(%s,%d,%s,%s)",
             r.user.c_str(), r.expires, r.contact.c_str(), r.userAgent.c_str());
    SetProbe(record, 0);
    r.regTime = now;
    // Expiry 0 and the empty contact make IsRegisteredNow false, so later checks pass the user
    // over until a new registration is recorded. The log line above needs the old values and so
    // comes first.
    r.expires = 0;
    r.contact.clear();
    r.mappedContact.clear();
    Report(r);
}

uint32_t CQZSIPProxySite::SendUserRequest(CQZSIPGroup* group, const ProxyUserRecord& record,
                                          bool notify) {
    const ProxyRegistration& r = record.registration;
    const std::string requestUri = RequestUriOf(r.contact);
    if (group == nullptr || requestUri.empty()) return 0;
    auto message = std::make_unique<sip_msg>();
    const SipUriParts from = SplitSipAddress(r.from);
    const char* local = QZAPI::ChooseLocalAddress(from.host.c_str());
    // Without a local address the group's mapped one stands in; the port is the mapped one in both
    // cases.
    std::string sentBy = local != nullptr ? std::string(local) : group->GetMappedAddress();
    sentBy += ':';
    sentBy += std::to_string(group->GetMappedPort());
    message->PutIE(QZ_IE_SIP_REQUEST_LINE_METHOD, 0, notify ? "NOTIFY" : "OPTIONS");
    message->PutIE(QZ_IE_SIP_REQUEST_LINE_URI, 0, requestUri);
    message->PutIE(QZ_IE_SIP_REQUEST_LINE_PROTVERSION, 0, "SIP/2.0");
    message->PutIE(QZ_IE_SIP_VIA_PROTOCOL, 0, "SIP/2.0/UDP");
    message->PutIE(QZ_IE_SIP_VIA_ADDRESS, 0, sentBy);
    message->PutIE(QZ_IE_SIP_CALLID_HOST, 0, sentBy);
    message->PutIE(QZ_IE_SIP_FROM, 0, r.from);
    // The user is both From and To, under the address recorded at registration.
    message->PutIE(QZ_IE_SIP_TO, 0, r.from);
    message->PutIE(QZ_IE_SIP_CONTACT, 0, ContactFromRecordedFrom(r.from));
    message->PutIE(QZ_IE_SIP_USER_AGENT, 0, group->GetUserAgent());
    message->PutIE(QZ_IE_SIP_MAX_FORWARDS, 0, "70");
    if (notify) {
        message->PutIE(QZ_IE_SIP_EVENT, 0, "message-summary");
        message->PutIE(QZ_IE_SIMPLE_MSG_SUM_MSG_WAITING, 0, record.msgWaiting ? "yes" : "no");
        if (record.msgWaiting) {
            message->PutIE(QZ_IE_SIMPLE_MSG_SUM_MSG_ACCOUNT, 0, record.msgAccount);
            char counts[64];
            // Counts of 2, 5, 1 and 0 give "2/5 (1/0)". Four 32-bit numbers of at most 11
            // characters and 5 fixed ones make 49, which fits the buffer.
            std::snprintf(counts, sizeof counts, "%d/%d (%d/%d)", record.msgCounts[0],
                          record.msgCounts[1], record.msgCounts[2], record.msgCounts[3]);
            message->PutIE(QZ_IE_SIMPLE_MSG_SUM_VOICE_MSG, 0, counts);
        }
    }
    uint32_t id = 0;
    if (group->NewConnectionID(&id) != 0) return 0;
    // The recorded source is used only when a mapped contact was recorded too; otherwise no
    // destination is passed.
    const bool toSource = !r.mappedContact.empty() && !r.sourceAddress.empty();
    const int32_t sent = group->SendMessage(message.get(),
                                            toSource ? r.sourceAddress.c_str() : nullptr,
                                            toSource ? r.sourcePort : 0, id);
    // A failed send gives 0, so SetProbe files nothing and no time-out starts: the user is not
    // expired for a request that never left.
    return sent == 0 ? id : 0;
}

void CQZSIPProxySite::SetProbe(ProxyUserRecord& record, uint32_t connectionId) {
    // Record and m_Probes change together. The displaced id is forgotten, so a late answer to it
    // is no longer taken as this site's.
    if (record.probeInFlight != 0) m_Probes.erase(record.probeInFlight);
    record.probeInFlight = connectionId;
    if (connectionId != 0) m_Probes[connectionId] = record.registration.user;
}

bool CQZSIPProxySite::OnProbeAnswer(uint32_t connectionId, int64_t now) {
    if (connectionId == 0) return false;
    QZAPI::CMutexLock lock(m_UserMutex);
    const auto probe = m_Probes.find(connectionId);
    if (probe == m_Probes.end()) return false;
    const auto user = m_Users.find(probe->second);
    // Erased only after the user was looked up, since the name lives in this entry.
    m_Probes.erase(probe);
    // The user may be gone or hold a newer probe, and only the probe that was answered may be
    // cleared. What the answer said plays no part: any answer shows the user is there.
    if (user != m_Users.end() && user->second.probeInFlight == connectionId) {
        user->second.probeInFlight = 0;
        // Counting restarts at the answer, so the next probe follows 30 seconds after it.
        user->second.lastProbeTime = now;
    }
    return true;
}

} // namespace QZSIPAPI
