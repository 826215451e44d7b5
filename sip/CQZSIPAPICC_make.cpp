// Placing a call: the account, From, Contact, To and Request-URI, the next
// hop, and the INVITE with its SDP offer.
#include <string>
#include <string_view>

#include "base/config.h"
#include "sip/CQZSIPAPICC.h"
#include "sip/QZSIPServerSettings.h"
#include "sipstack/CQZSIPGroup.h"
#include "sip/sip_uri_parts.h"
#include "sip/target_resolver.h"

namespace QZSIPAPI {

namespace {

// Places outgoing calls along two paths that meet in SendFirstInvite. MakeCall splits plain caller
// and callee texts and lets MakeSIPCall find the account and fill in missing parties, while
// MakeCallEx passes the host's own URI, contact, credentials and next hop to MakeSIPCallEx. Both
// resolve names before they take the channel mutex, so a slow lookup does not hold up the channel.
// Each path then takes a connection ID, chooses and remembers the next hop, and sends. The flags
// m_bPlacingRedirect and m_bRetryingWithAuth mark repeated attempts, which must keep data that a
// fresh call resets.
void LogAccount(CQZSIPAPICC& cc, const QZSIPCallAccount& a) {
    cc.WriteLog(QZAPI::QZ_LOG_DETAIL,
                a.is_default ? "Using default user profile: %s,%s,%s,%s,%d"
                             : "Using user profile: %s,%s,%s,%s,%d",
                a.display_name.c_str(), a.user.c_str(), a.domain.c_str(), a.proxy.c_str(),
                a.expires);
}

// Returns an empty text when nothing is configured, and MakeCallEx turns null arguments into empty
// texts too, so ResolveTargetsNow has to accept empty entries.
std::string ConfiguredProxy() {
    return QZAPI::GetConfigString("qzsrv.sip.outbound.via.proxy", "");
}

} // namespace

// Returns 0 when either text is null or the callee has no host. A caller without a host is
// accepted: the account is then looked up by the callee's host.
int32_t CQZSIPAPICC::MakeCall(const char* caller, const char* callee) {
    // The host's thread holds no lock yet: the names are looked up here, and
    // the stack finds them in the name cache.
    if (callee != nullptr) ResolveTargetsNow({callee, ConfiguredProxy()});
    QZAPI::CMutexLock lock(GetChannelMutex());
    if (caller == nullptr || callee == nullptr) return 0;
    const SipUriParts from = SplitSipAddress(caller);
    const SipUriParts to = SplitSipAddress(callee);
    if (to.host.empty()) return 0;
    // A redirected attempt comes through here as well; resetting then would lose the hop count and
    // the targets already tried.
    if (!m_bPlacingRedirect) {
        m_nRedirectHops = 0;
        m_RedirectTargets.clear();
    }
    SetParties(caller, callee);
    // Drops a target left by an earlier MakeCallEx, so it cannot steer this call.
    SetTargetAddress("");
    SetTargetPort(0);
    // A callee without a port goes to 5060, and a caller without a user gets the fixed name.
    return MakeSIPCall(from.user.empty() ? "QZAPISIPUA" : from.user, from.host, to.user, to.host,
                       SipPortOr5060(to.port));
}

int32_t CQZSIPAPICC::MakeCallEx(const char* caller, const char* callee, const char* uri,
                                const char* contact, const char* authName,
                                const char* authPassword, const char* destIP, uint16_t destPort) {
    ResolveTargetsNow({destIP != nullptr ? destIP : "", uri != nullptr ? uri : "",
                       callee != nullptr ? callee : "", ConfiguredProxy()});
    QZAPI::CMutexLock lock(GetChannelMutex());
    if (!m_bPlacingRedirect) {
        m_nRedirectHops = 0;
        m_RedirectTargets.clear();
    }
    // Null becomes empty, which MakeSIPCallEx rejects for caller and callee and takes as "not
    // given" for the other texts.
    auto text = [](const char* t) { return std::string(t != nullptr ? t : ""); };
    return MakeSIPCallEx(text(caller), text(callee), text(uri), text(contact), text(authName),
                         text(authPassword), text(destIP), destPort);
}

// Keeps the three fields consistent: without a destination there is no port and no account proxy.
// An empty destination with port 5060 and accountProxy true is stored as empty, 0 and false.
void CQZSIPAPICC::RememberInviteDestination(const std::string& destination, uint16_t port,
                                            bool accountProxy) {
    m_sInviteDestination = destination;
    m_nInviteDestinationPort = destination.empty() ? 0 : port;
    m_bInviteViaAccountProxy = accountProxy && !destination.empty();
}

int32_t CQZSIPAPICC::MakeSIPCall(const std::string& callerUser, const std::string& callerHost,
                                 const std::string& calleeUser, const std::string& calleeHost,
                                 uint16_t calleePort) {
    QZAPI::CMutexLock lock(GetChannelMutex());
    const int32_t status = GetStatus();
    // A channel that is already in a call is refused before its addresses, account or formats are
    // touched.
    if (status != QZAPI::QZ_CALL_IDLE && status != QZAPI::QZ_CALL_RESERVED) {
        WriteLog(QZAPI::QZ_LOG_ERROR,
                 "trying to make a call on a non-idle or reserved channel! %d", status);
        return 0;
    }
    // First guess at where the INVITE goes; replaced further down when a proxy is the next hop.
    m_RemoteAddr.sip_address = calleeHost;
    m_RemoteAddr.sip_port = calleePort;
    ResetMediaFormats();

    m_UserProfile.Reset();
    // The caller's own account wins, then one for the callee's host, then the default.
    bool found = !callerHost.empty() && FindCallAccount(callerHost, callerUser, m_UserProfile);
    if (!found) found = FindCallAccount(calleeHost, "", m_UserProfile);
    if (!found && GetDefaultCallAccount(m_UserProfile)) {
        // The mark matters beyond the log text: the next-hop choice below skips the proxy of a
        // default account.
        m_UserProfile.is_default = true;
        found = true;
    }
    if (found) LogAccount(*this, m_UserProfile);
    // The credentials of this call come from the account, not from the host program.
    m_bHostCredentials = false;

    CQZSIPGroup* group = GetSIPGroup();
    // Without a group the address is empty and the port 0, but such a text is never sent: the
    // connection ID step below returns first.
    const std::string real = group != nullptr ? group->GetMappedAddress() : std::string();
    const std::string realPort = std::to_string(group != nullptr ? group->GetMappedPort() : 0);
    // A caller text that was already set is used unchanged; the forms below are for an empty one.
    std::string from = m_sCaller;
    if (from.empty()) {
        if (!found) {
            from = callerUser.empty() ? "<sip:" + real + ":" + realPort + ">"
                                      : "<sip:" + callerUser + "@" + real + ":" + realPort + ">";
        } else {
            const QZSIPCallAccount& a = m_UserProfile;
            const std::string display = a.display_name.empty() ? "" : "\"" + a.display_name + "\"";
            // Missing account parts are filled from the mapped address. User 100 with domain D
            // gives 100@D; user 100 alone gives 100 at the mapped address and port; D alone gives
            // just D; neither gives the mapped address and port without a user.
            if (!a.user.empty() && !a.domain.empty()) {
                from = display + "<sip:" + a.user + "@" + a.domain + ">";
            } else if (!a.user.empty()) {
                from = display + "<sip:" + a.user + "@" + real + ":" + realPort + ">";
            } else if (!a.domain.empty()) {
                from = display + "<sip:" + a.domain + ">";
            } else {
                from = display + "<sip:" + real + ":" + realPort + ">";
            }
        }
    }

    BuildContact(m_UserProfile, calleeHost);

    std::string to = m_sCallee;
    if (to.empty()) {
        const std::string port = std::to_string(calleePort);
        to = calleeUser.empty() ? "<sip:" + calleeHost + ":" + port + ">"
                                : "<sip:" + calleeUser + "@" + calleeHost + ":" + port + ">";
    }
    SetParties(from, to);
    // To serves as the remote contact for this first request, and the Request-URI is built from
    // it.
    m_szRemoteContact = to;
    std::string requestUri;
    BuildRequestURI(m_szRemoteContact, requestUri);

    uint32_t connectionId = 0;
    // NewConnectionID reports success with 0, unlike the methods here, which return 1.
    if (group == nullptr || group->NewConnectionID(&connectionId) != 0) {
        WriteLog(QZAPI::QZ_LOG_ERROR, "Error: Failed to GetConnectionId!");
        return 0;
    }
    SetConnectionId(static_cast<int32_t>(connectionId));
    // No media address of the peer can be passed, since it has not answered yet.
    ChooseAddresses(calleeHost, nullptr);

    std::string destination;
    uint16_t destinationPort = 0;
    bool viaAccountProxy = false;
    const QZSIPServerSettings& settings = GetSettings();
    // Type 2 uses the server-wide proxy alone: if that is empty, the call goes out without a proxy
    // and the account's own is not tried.
    if (settings.outboundViaType == 2) {
        if (!settings.outboundViaProxy.empty()) {
            const SipUriParts proxy = SplitSipAddress(settings.outboundViaProxy);
            destination = proxy.host;
            destinationPort = SipPortOr5060(proxy.port);
        }
    } else if (found && !m_UserProfile.is_default && !m_UserProfile.proxy.empty()) {
        // 0 and 1, and values the engine does not know, go through the
        // account's proxy.
        const SipUriParts proxy = SplitSipAddress(m_UserProfile.proxy);
        // A proxy text that yields no host is ignored and the call goes out directly.
        if (!proxy.host.empty()) {
            destination = proxy.host;
            destinationPort = SipPortOr5060(proxy.port);
            viaAccountProxy = true;
        }
    }
    if (!destination.empty()) {
        // With a proxy in between, the remote SIP address is the proxy's and no longer the
        // callee's.
        m_RemoteAddr.sip_address = destination;
        m_RemoteAddr.sip_port = destinationPort;
    }
    RememberInviteDestination(destination, destinationPort, viaAccountProxy);
    // A fresh call puts its own URI first in the list; a redirected attempt adds nothing here.
    if (!m_bPlacingRedirect) m_RedirectTargets.push_back(requestUri);

    if (!SendFirstInvite(from, to, requestUri, destination, destinationPort))
        return 0;
    WriteLog(QZAPI::QZ_LOG_DETAIL, "Calling %s ...", calleeHost.c_str());
    return 1;
}

// Takes From and To as given and refuses empty ones. A non-empty uri replaces To as the target, so
// the two may name different places.
int32_t CQZSIPAPICC::MakeSIPCallEx(const std::string& from, const std::string& to,
                                   const std::string& uri, const std::string& contact,
                                   const std::string& authName, const std::string& authPassword,
                                   const std::string& destination, uint16_t destinationPort) {
    QZAPI::CMutexLock lock(GetChannelMutex());
    const int32_t status = GetStatus();
    if (status != QZAPI::QZ_CALL_IDLE && status != QZAPI::QZ_CALL_RESERVED) {
        WriteLog(QZAPI::QZ_LOG_ERROR,
                 "trying to make a call on a non-idle or reserved channel! %d", status);
        return 0;
    }
    if (from.empty()) {
        WriteLog(QZAPI::QZ_LOG_ERROR, "CQZSIPAPICC::MakeSIPCallEx From string is null.");
        return 0;
    }
    if (to.empty()) {
        WriteLog(QZAPI::QZ_LOG_ERROR, "CQZSIPAPICC::MakeSIPCallEx To string is null.");
        return 0;
    }
    SetParties(from, to);
    if (!destination.empty()) {
        SetTargetAddress(destination.c_str());
        SetTargetPort(destinationPort);
    }
    const SipUriParts target = SplitSipAddress(uri.empty() ? to : uri);
    if (target.host.empty()) {
        WriteLog(QZAPI::QZ_LOG_ERROR,
                 "CQZSIPAPICC::MakeSIPCallEx remote sip address string is null.");
        return 0;
    }
    m_RemoteAddr.sip_address = target.host;
    m_RemoteAddr.sip_port = SipPortOr5060(target.port);
    ResetMediaFormats();

    bool found = false;
    // Clearing the profile here would throw away the credentials needed to answer the challenge.
    if (m_bRetryingWithAuth) {
        // The retry keeps the identity and credentials of the challenged call.
        found = !m_UserProfile.IsEmpty();
    } else {
        m_UserProfile.Reset();
        const SipUriParts fromParts = SplitSipAddress(from);
        // One lookup is made and a miss is final: by From when it has a host, otherwise by the
        // target host. Unlike MakeSIPCall, there is no fall back to a default account.
        found = !fromParts.host.empty()
                    ? FindCallAccount(fromParts.host, fromParts.user, m_UserProfile)
                    : FindCallAccount(m_RemoteAddr.sip_address, "", m_UserProfile);
        if (found) LogAccount(*this, m_UserProfile);
        m_bHostCredentials = !authName.empty();
        if (m_bHostCredentials) {
            // Credentials given by the host override the account's, while its other fields, such
            // as the proxy, stay in use.
            m_UserProfile.auth_user = authName;
            m_UserProfile.password = authPassword;
        }
    }

    // A contact from the host is sent as given, without the account or mapped address being worked
    // in.
    if (!contact.empty()) {
        m_szContact = contact;
    } else {
        BuildContact(m_UserProfile, m_RemoteAddr.sip_address);
    }
    m_szRemoteContact = uri.empty() ? to : uri;
    std::string requestUri;
    BuildRequestURI(m_szRemoteContact, requestUri);

    CQZSIPGroup* group = GetSIPGroup();
    uint32_t connectionId = 0;
    if (group == nullptr || group->NewConnectionID(&connectionId) != 0) {
        WriteLog(QZAPI::QZ_LOG_ERROR, "Error: Failed to GetConnectionId!");
        return 0;
    }
    SetConnectionId(static_cast<int32_t>(connectionId));
    ChooseAddresses(m_RemoteAddr.sip_address, nullptr);

    std::string nextHop;
    uint16_t nextHopPort = 0;
    bool viaAccountProxy = false;
    const QZSIPServerSettings& settings = GetSettings();
    // An explicit destination beats both kinds of proxy. After it come the server-wide proxy for
    // type 2 and then the account's proxy, which is used only when no uri was given.
    if (!destination.empty()) {
        nextHop = destination;
        // Port 0 stands for "not given" and becomes 5060.
        nextHopPort = destinationPort != 0 ? destinationPort : 5060;
        // A destination given by the host is not an account proxy. On a retry with credentials the
        // mark of the first attempt is carried over, since the destination text alone no longer
        // shows where it came from.
        viaAccountProxy = m_bRetryingWithAuth && m_bInviteViaAccountProxy;
    } else if (settings.outboundViaType == 2) {
        if (!settings.outboundViaProxy.empty()) {
            const SipUriParts proxy = SplitSipAddress(settings.outboundViaProxy);
            nextHop = proxy.host;
            nextHopPort = SipPortOr5060(proxy.port);
        }
    } else if (found && uri.empty() && !m_UserProfile.proxy.empty()) {
        const SipUriParts proxy = SplitSipAddress(m_UserProfile.proxy);
        if (!proxy.host.empty()) {
            nextHop = proxy.host;
            nextHopPort = SipPortOr5060(proxy.port);
            viaAccountProxy = true;
        }
    }
    RememberInviteDestination(nextHop, nextHopPort, viaAccountProxy);
    // A retry with credentials is not a new target, so it must not be listed a second time.
    if (!m_bPlacingRedirect && !m_bRetryingWithAuth) m_RedirectTargets.push_back(requestUri);

    if (!SendFirstInvite(from, to, requestUri, nextHop, nextHopPort))
        return 0;
    WriteLog(QZAPI::QZ_LOG_DETAIL, "Calling %s(uri:%s) ...", to.c_str(), requestUri.c_str());
    return 1;
}

// Common last step of both paths, entered with the channel mutex held. An empty next hop is passed
// on as null, meaning no explicit destination.
int32_t CQZSIPAPICC::SendFirstInvite(const std::string& from, const std::string& to,
                                     const std::string& requestUri, const std::string& nextHop,
                                     uint16_t nextHopPort) {
    const SIPSendResult sent =
        SendSIPRequest("INVITE", from, to, requestUri, m_szContact, true, QZ_SDP_SENDRECV,
                       nextHop.empty() ? nullptr : nextHop.c_str(), nextHopPort);
    if (!sent.ok()) {
        // A failed send leaves here, before the call is marked as dialing.
        ResetCallInfo();
        WriteLog(QZAPI::QZ_LOG_ERROR, "Error: Failed to initiate call!");
        return 0;
    }
    // The state changes only once the INVITE is out. The mutex is still held, so code that takes
    // it to handle a quick response finds the new state.
    SetSIPState(QZ_SIPCC_INVITE_SENT);
    SetStatus(QZAPI::QZ_CALL_DIALING);
    // Marks the call as placed by us, the opposite of what Answer sets; MatchesReplaces reads it
    // to pick the local tag.
    SetAnswered(true);
    m_bKeepAlive = 1;
    return 1;
}

} // namespace QZSIPAPI
