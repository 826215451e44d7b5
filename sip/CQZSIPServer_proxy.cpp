// The SIP server's proxy sites: made from the configuration, reached by
// index for the host's user operations and by domain for the registrar,
// and checked once a second.
#include <cstdio>
#include <string>

#include "base/config.h"
#include "base/log.h"
#include "sip/CQZSIPAPICC.h"
#include "sip/CQZSIPAPIChan.h"
#include "sip/CQZSIPProxySession.h"
#include "sip/CQZSIPServer.h"
#include "sip/sip_uri_parts.h"
#include "sipstack/CQZSIPGroup.h"
#include "sipstack/QZSIPEvent.h"
#include "sipstack/sip_defs.h"

namespace QZSIPAPI {

namespace {

// Site numbers in the keys start at 1: number 1 with "domain" gives
// "qzsrv.sip.proxy.site1.domain". A key longer than the buffer would be cut off by snprintf, so
// names must stay short.
std::string SiteKey(int32_t number, const char* name) {
    char key[128];
    std::snprintf(key, sizeof key, "qzsrv.sip.proxy.site%d.%s", number, name);
    return key;
}

// A missing key counts as off, and a non-zero number as on.
bool SiteSwitch(int32_t number, const char* name) {
    return QZAPI::GetConfigInt(SiteKey(number, name).c_str(), 0) != 0;
}

// Splits at semicolons, trims blanks and tabs and drops empty pieces. For "one; ;two" the pieces
// end at 3, 5 and 9; the middle one is blank and is dropped, leaving "one" and "two".
std::vector<std::string> SplitDomains(const std::string& list) {
    std::vector<std::string> domains;
    size_t start = 0;
    while (start <= list.size()) {
        // With no further semicolon, find returns npos and min turns it into the list's length.
        // start then becomes length + 1, which ends the loop; an empty list thus takes one pass
        // and adds nothing.
        const size_t end = std::min(list.find(';', start), list.size());
        std::string domain = list.substr(start, end - start);
        const size_t first = domain.find_first_not_of(" \t");
        const size_t last = domain.find_last_not_of(" \t");
        if (first != std::string::npos) domains.push_back(domain.substr(first, last - first + 1));
        start = end + 1;
    }
    return domains;
}

std::string Text(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

} // namespace

// Builds the list anew, so sites and pointers from an earlier call are gone afterwards. A count of
// 0, the default, leaves no sites.
int32_t CQZSIPServer::InitProxySites() {
    FreeProxySites();
    QZAPI::CMutexLock lock(GetServerMutex());
    const int32_t count = QZAPI::GetConfigInt("qzsrv.sip.proxy.sites.num", 0);
    for (int32_t number = 1; number <= count; ++number) {
        ProxySiteSwitches switches;
        switches.registerQop = SiteSwitch(number, "register.qop");
        switches.registerOpaque = SiteSwitch(number, "register.opaque");
        switches.recordRoute = SiteSwitch(number, "recordroute");
        switches.udpRelay = SiteSwitch(number, "udp.relay");
        switches.mapRegSource = SiteSwitch(number, "map.reg.source");
        const std::string domains =
            QZAPI::GetConfigString(SiteKey(number, "domain").c_str(), "");
        // The configuration counts from 1 and the sites from 0, so site1 in the keys is
        // GetProxySite(0). A site is made even if its domain list is empty; skipping it would
        // shift the index of those after it.
        auto site = std::make_unique<CQZSIPProxySite>(number - 1, SplitDomains(domains), switches);
        ProxyRelayPorts ports;
        // The relay ports belong to the server, and the sites borrow them through these two calls.
        // Both capture this, so a site must not outlive the server.
        ports.alloc = [this](ProxyRelayPair& pair) { return AllocProxyRelayPair(pair); };
        ports.release = [this](int32_t index) { FreeRelayPortPair(index); };
        site->SetRelayPorts(std::move(ports));
        m_ProxySites.push_back(std::move(site));
    }
    return 0;
}

// Destroys the sites, so pointers from GetProxySite, FindProxySiteByDomain or FindProxySession
// must not be kept across this call.
int32_t CQZSIPServer::FreeProxySites() {
    QZAPI::CMutexLock lock(GetServerMutex());
    m_ProxySites.clear();
    return 0;
}

// Returns a borrowed pointer, or null for an index out of range. The negative test comes first,
// since the cast to size_t would turn -1 into a huge number. It takes no lock; the host's
// operations here call it with the server mutex held.
CQZSIPProxySite* CQZSIPServer::GetProxySite(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_ProxySites.size()) return nullptr;
    return m_ProxySites[static_cast<size_t>(index)].get();
}

// The sites are asked in configuration order, so if two list the same domain, the lower number
// wins.
CQZSIPProxySite* CQZSIPServer::FindProxySiteByDomain(const std::string& host) const {
    for (const auto& site : m_ProxySites) {
        if (site->IsLocalDomain(host)) return site.get();
    }
    return nullptr;
}

// An unknown site index is ignored without a report to the host. Null strings become empty ones
// before they reach the site.
void CQZSIPServer::ProxySetUserInfo(int32_t site, const char* user, const char* password,
                                    int64_t regTime, int32_t expires, const char* contact,
                                    const char* mappedContact, const char* userAgent,
                                    int32_t natType, const char* sourceAddress,
                                    uint16_t sourcePort) {
    QZAPI::CMutexLock lock(GetServerMutex());
    CQZSIPProxySite* found = GetProxySite(site);
    if (found == nullptr) return;
    ProxyRegistration registration;
    registration.regTime = regTime;
    registration.expires = expires;
    registration.contact = Text(contact);
    registration.mappedContact = Text(mappedContact);
    registration.userAgent = Text(userAgent);
    registration.natType = natType;
    registration.sourceAddress = Text(sourceAddress);
    registration.sourcePort = sourcePort;
    found->SetUserInfo(Text(user), Text(password), registration);
}

void CQZSIPServer::ProxySetUserMsg(int32_t site, const char* user, int32_t waiting,
                                   const char* account, int32_t count1, int32_t count2,
                                   int32_t count3, int32_t count4) {
    QZAPI::CMutexLock lock(GetServerMutex());
    if (CQZSIPProxySite* found = GetProxySite(site)) {
        // The four counts travel as one array, in the order of the host's arguments.
        const int32_t counts[4] = {count1, count2, count3, count4};
        found->SetUserMsg(Text(user), waiting != 0, Text(account), counts);
    }
}

void CQZSIPServer::ProxyDisableAllUsers(int32_t site) {
    QZAPI::CMutexLock lock(GetServerMutex());
    if (CQZSIPProxySite* found = GetProxySite(site)) found->DisableAllUsers();
}

void CQZSIPServer::ProxySetUserAuthType(int32_t site, const char* user, int32_t type) {
    QZAPI::CMutexLock lock(GetServerMutex());
    if (CQZSIPProxySite* found = GetProxySite(site)) found->SetUserAuthType(Text(user), type);
}

// Offers the connection ID to each site until one claims it; the response's contents play no part.
// False tells the caller that the answer belongs to no site's probe.
bool CQZSIPServer::OnProxyProbeAnswer(uint32_t connectionId, const sip_msg& /*response*/) {
    const int64_t now = Now();
    for (const auto& site : m_ProxySites) {
        if (site->OnProbeAnswer(connectionId, now)) return true;
    }
    return false;
}

// Searches by connection ID over the whole list, so the caller needs no site index. The site is
// written only on a hit and may be passed as null if it is not wanted.
CQZSIPProxySession* CQZSIPServer::FindProxySession(uint32_t id, CQZSIPProxySite** site) const {
    for (const auto& held : m_ProxySites) {
        if (CQZSIPProxySession* session = held->FindSession(id)) {
            if (site != nullptr) *site = held.get();
            return session;
        }
    }
    return nullptr;
}

// Returns true when a proxy site has taken the event and false when it is left to the caller.
// Events of a known session go to that session; otherwise only an INVITE that belongs to no
// channel can open a new one. These tests come before the message is fetched, so other events cost
// little.
bool CQZSIPServer::OnProxyEvent(CQZSIPGroup* group, const QZSIPEvent& event) {
    if (group == nullptr || m_ProxySites.empty()) return false;
    const bool request = event.code == QZ_EVENT_SIP_REQUEST;
    if (!request && event.code != QZ_EVENT_SIP_RESPONSE) return false;
    CQZSIPProxySite* site = nullptr;
    CQZSIPProxySession* session = FindProxySession(event.connection_id, &site);
    // The method sits in the top byte of the event type: 0x05000001 shifted right by 24 gives 5.
    // The test is meaningful only for requests, hence the check before it.
    const bool invite = request && (event.type >> 24) == QZ_SIP_METHOD_INVITE;
    // A channel's own dialog stays the channel's.
    if (session == nullptr &&
        (!invite || FindSIPChannelByConnection(static_cast<int32_t>(event.connection_id)))) {
        return false;
    }
    sip_msg* copy = nullptr;
    char address[256] = {};
    int32_t size = sizeof address;
    uint16_t port = 0;
    if (group->GetEventMessage(&copy, address, &size, &port) != 0 || copy == nullptr) {
        return false;
    }
    // Takes ownership of the fetched copy, so it is freed on each return below.
    const std::unique_ptr<sip_msg> message(copy);
    const int64_t now = Now();
    if (session != nullptr) {
        if (request) {
            site->OnSessionRequest(group, *session, event.connection_id, *message, now);
        } else {
            site->OnSessionResponse(group, *session, event.connection_id, *message, now);
        }
        // A session's event counts as taken whatever the site made of it, so it is not offered to
        // a channel as well.
        return true;
    }
    // A new call is routed by the host in the request line, not by the To header, and only if that
    // host is a domain of some site.
    const SipUriParts target = SplitSipAddress(message->IEValue(QZ_IE_SIP_REQUEST_LINE_URI));
    site = FindProxySiteByDomain(target.host);
    if (site == nullptr) return false;
    // A negative result means that the site did not take the call, which turns into false here.
    return site->OnProxyNewCallSession(group, event.connection_id, *message, address, port, now) >=
           0;
}

// Returns 0 once a channel has the call, 486 when no channel is free and 500 when the channel has
// no SIP call control. It sends no refusal itself; that is left to the caller. The invite is moved
// from only on the way to 0.
int CQZSIPServer::OfferInviteToChannel(std::unique_ptr<sip_msg>& invite,
                                       const char* address, uint16_t port, uint32_t id) {
    QZAPI::CQZChannel* channel = ReserveChannel(kSIPBoardKind, 1);
    if (channel == nullptr) return 486;
    auto* sipChannel = dynamic_cast<CQZSIPAPIChan*>(channel);
    CQZSIPAPICC* call = sipChannel != nullptr ? sipChannel->GetSIPCallControl() : nullptr;
    if (call == nullptr) {
        QZAPI::WriteLog(QZAPI::QZ_LOG_ERROR,
                        "<< ------ SIP_REQUEST_INVITE, Cannot find call control for Connection "
                        "ID:%d",
                        static_cast<int>(id));
        return 500;
    }
    // Held from storing the message to the alerting, so other threads that take this mutex do not
    // meet a call with a message but no connection ID.
    QZAPI::CMutexLock lock(channel->GetChannelMutex());
    call->SetIncomingMessage(QZ_EVENT_SIP_REQUEST, std::move(invite), address, port, false);
    call->SetConnectionId(static_cast<int>(id));
    // The offer and its alerting ask for do-not-disturb: one offer, one answer.
    const CQZSIPAPICC::OfferScope offer(*call);
    call->OnOffered("", "");
    call->OnAlerting();
    return 0;
}

// Gives a waiting session the address chosen by the host. The session is found by its ID alone,
// and proxy appears only in the log lines. 0 means that no matching session was waiting or no
// group exists; 1 means that the answer was used, even if the caller was then refused as busy.
int32_t CQZSIPServer::ProxySetNewCallSessionAddr(int32_t proxy, int32_t sessionId,
                                                 const char* address) {
    QZAPI::CMutexLock lock(GetServerMutex());
    CQZSIPProxySite* site = nullptr;
    const uint32_t id = static_cast<uint32_t>(sessionId);
    CQZSIPProxySession* session = FindProxySession(id, &site);
    CQZSIPGroup* group = GetSIPGroup();
    // The lookup may also hit a session by another of its IDs, so the ID must be the upstream one,
    // the side the call came from.
    if (session == nullptr || session->upstreamId != id || group == nullptr) {
        QZAPI::WriteLog(QZAPI::QZ_LOG_ERROR,
                        "CQZSIPServer::ProxySetNewCallSessionAddr couldn't find proxy:session %d:%d",
                        proxy, sessionId);
        return 0;
    }
    // An address is accepted only once: after the session has left this state, a second answer
    // changes nothing.
    if (session->state != ProxySessionState::kWaitingForAddress) {
        QZAPI::WriteLog(QZAPI::QZ_LOG_WARNING,
                        "CQZSIPServer::ProxySetNewCallSessionAddr: session %d:%d waits for no "
                        "address (state %d)",
                        proxy, sessionId, static_cast<int>(session->state));
        return 0;
    }
    // Forwarded at once: the host's answer takes effect without waiting
    // for the next per-second check.
    if (site->ForwardWaitingSession(group, *session, Text(address), Now()) >= 0) return 1;
    // A negative result above means that the call was not forwarded, so it is offered to one of
    // the server's own channels. The channel takes ownership of its message, while the session's
    // original is still needed for a refusal, hence the copy.
    auto invite = std::make_unique<sip_msg>();
    invite->Copy(session->origMsg);
    const int refused = OfferInviteToChannel(invite, session->sourceAddress.c_str(),
                                             session->sourcePort, id);
    if (refused == 486) {
        // The response is built from the session's original message, so it must go out before the
        // session is removed; the same holds for the 500 below.
        group->SendResponse(&session->origMsg, id, "486", "Busy Here");
        site->SaveAndRemoveSession(session, 486, "Busy Here");
    } else if (refused != 0) {
        group->SendResponse(&session->origMsg, id, "500", "Internal Server Error");
        site->SaveAndRemoveSession(session, 500, "Internal Server Error - Cannot find call control");
    } else {
        // Code 0 records that the call ended for the proxy without a refusal, as the channel has
        // it now.
        site->SaveAndRemoveSession(session, 0, "Success - Call to channel.");
    }
    return 1;
}

// Joins two connected calls by sending each one a re-INVITE made with the other. Each direction
// picks a side of its session and must be 0 or 1. The proxy indexes are used only for logging, as
// the sessions are found by ID.
int32_t CQZSIPServer::ProxyConnectCallSessions(int32_t proxy1, int32_t session1,
                                               int32_t direction1, int32_t proxy2,
                                               int32_t session2, int32_t direction2) {
    QZAPI::CMutexLock lock(GetServerMutex());
    CQZSIPProxySite* siteA = nullptr;
    CQZSIPProxySite* siteB = nullptr;
    CQZSIPProxySession* a = FindProxySession(static_cast<uint32_t>(session1), &siteA);
    CQZSIPProxySession* b = FindProxySession(static_cast<uint32_t>(session2), &siteB);
    // Accepts a null session and answers false for it, so the lookups above need no checks of
    // their own.
    const auto joinable = [](const CQZSIPProxySession* s, int32_t session, int32_t direction) {
        return s != nullptr && s->upstreamId == static_cast<uint32_t>(session) &&
               s->state == ProxySessionState::kConnected && (direction == 0 || direction == 1);
    };
    CQZSIPGroup* group = GetSIPGroup();
    // Both sessions are tested before anything is sent, so a bad second one leaves the first call
    // undisturbed. Equal pointers are refused because a session cannot be joined with itself; this
    // also catches two failed lookups.
    if (group == nullptr || a == b || !joinable(a, session1, direction1) ||
        !joinable(b, session2, direction2)) {
        QZAPI::WriteLog(QZAPI::QZ_LOG_ERROR,
                        "CQZSIPServer::ProxyConnectCallSessions: sessions %d:%d and %d:%d "
                        "cannot be joined",
                        proxy1, session1, proxy2, session2);
        return 0;
    }
    const int64_t now = Now();
    // The arguments name the receiving session first and its new partner second, so the second
    // call swaps the pairs.
    if (!siteA->SendJoinInvite(group, *a, direction1, *b, direction2, now)) return 0;
    if (!siteB->SendJoinInvite(group, *b, direction2, *a, direction1, now)) {
        QZAPI::WriteLog(QZAPI::QZ_LOG_ERROR,
                        "CQZSIPServer::ProxyConnectCallSessions: the re-INVITE of %d:%d was "
                        "not sent",
                        proxy2, session2);
        return 0;
    }
    return 1;
}

// Lets a site route a transferred call. 0 means that no site handled it: there is no group, the
// INVITE has no From, or the To host is no site's domain. Otherwise the result is the site's own.
int CQZSIPServer::TransferToProxy(uint32_t id, const sip_msg& invite, CQZSIPGroup* group,
                                  const std::string& target, const std::string& sourceAddress,
                                  uint16_t sourcePort) {
    QZAPI::CMutexLock lock(GetServerMutex());
    if (group == nullptr || invite.IEValue(QZ_IE_SIP_FROM).empty()) return 0;
    // The site is chosen by the To header, unlike in OnProxyEvent, while the target is handed to
    // the site unparsed.
    const SipUriParts to = SplitSipAddress(invite.IEValue(QZ_IE_SIP_TO));
    // An empty host is never looked up, so an unreadable To header cannot match a site.
    CQZSIPProxySite* site = to.host.empty() ? nullptr : FindProxySiteByDomain(to.host);
    if (site == nullptr) return 0;
    return site->RouteTransferredCall(group, id, invite, target, sourceAddress, sourcePort, Now());
}

// Takes no lock, while InitProxySites and FreeProxySites change the list under the server mutex,
// so the caller must make sure that they cannot run at the same time. The group is passed on even
// when it is null.
void CQZSIPServer::CheckProxySessions(int64_t now) {
    for (const auto& site : m_ProxySites) site->CheckSessions(GetSIPGroup(), now);
}

// Needs the same protection of the list as CheckProxySessions; both get the time from the caller,
// so one pass can use a single value.
void CQZSIPServer::CheckProxyUsers(int64_t now) {
    for (const auto& site : m_ProxySites) site->CheckUsers(GetSIPGroup(), now);
}

} // namespace QZSIPAPI
