// The dialog's parties, Request-URI, route set and Contacts.
#include <string>
#include <string_view>

#include "base/HostAddresses.h"
#include "sip/CQZSIPAPICC.h"
#include "sip/QZSIPServerSettings.h"
#include "sip/sip_uri_parts.h"
#include "sipstack/CQZSIPGroup.h"
#include "sipstack/sip_helpers.h"
#include "sipstack/sip_msg.h"

namespace QZSIPAPI {


// The two branches mirror each other: IsAnswered() decides which stored party is ours. Requests in
// the dialog send local as From and remote as To, so a change here turns both headers round in
// each request built from it.
void CQZSIPAPICC::GetDialogParties(std::string& local, std::string& remote) const {
    if (IsAnswered()) {
        local = m_sCaller;
        remote = m_sCallee;
    } else {
        local = m_sCallee;
        remote = m_sCaller;
    }
}

CQZSIPAPICC::InDialogTarget CQZSIPAPICC::GetInDialogTarget() {
    InDialogTarget target;
    GetDialogParties(target.local, target.remote);
    // The return value is not looked at: when the contact can't be split, the URI is left empty.
    BuildRequestURI(m_szRemoteContact, target.uri);
    WriteLog(QZAPI::QZ_LOG_DETAIL, "szURIStr:%s", target.uri.c_str());
    return target;
}

// Makes a bare URI for the request line from a contact or party text. Without a target it uses the
// remote address and port. On false the URI is empty, since it is cleared first.
bool CQZSIPAPICC::BuildRequestURI(const std::string& target, std::string& uri) const {
    uri.clear();
    if (target.empty()) {
        uri = "sip:" + m_RemoteAddr.sip_address + ":" + std::to_string(m_RemoteAddr.sip_port);
        return true;
    }
    const size_t open = target.find("<sip:");
    if (open != std::string::npos) {
        // Takes what lies between the brackets, with any URI parameters, and drops a display name
        // or header parameters around them. For "<sip:bob@host:5070>" open is 0 and close is 18,
        // so 17 characters from index 1 give "sip:bob@host:5070". Without a '>' the rest of the
        // text is taken.
        const size_t close = target.find('>', open);
        uri = target.substr(open + 1, close == std::string::npos ? std::string::npos
                                                                 : close - open - 1);
        return true;
    }
    std::string_view user, host, port;
    // Other forms are rebuilt from user, host and port alone, so parameters are lost here. A text
    // without a host is refused.
    if (SipSplitUri(target, &user, &host, &port) == 0 || host.empty()) return false;
    uri = "sip:";
    if (!user.empty()) uri.append(user).append("@");
    uri.append(host);
    if (!port.empty()) uri.append(":").append(port);
    return true;
}

// The first route, when it can be split, decides where to send. An empty route set or an
// unreadable first route falls back to the remote address.
void CQZSIPAPICC::GetNextHopAddress(std::string& address, uint16_t& port) const {
    if (!m_RouteSet.empty()) {
        std::string_view user, host, portText;
        if (SipSplitUri(m_RouteSet.front(), &user, &host, &portText) != 0 && !host.empty()) {
            address = std::string(host);
            port = SipPortOr5060(portText);
            return;
        }
    }
    address = m_RemoteAddr.sip_address;
    port = m_RemoteAddr.sip_port;
}

// Replaces the route set with the Record-Route values of the incoming message; without a message
// the set ends up empty.
void CQZSIPAPICC::SaveRouteSet(int32_t order) {
    m_RouteSet.clear();
    if (!m_pIncomingMsg) return;
    const int count = m_pIncomingMsg->GetIECount(QZ_IE_SIP_RECORD_ROUTE);
    for (int i = 0; i < count; ++i) {
        const std::string_view value = m_pIncomingMsg->IEValue(QZ_IE_SIP_RECORD_ROUTE, i);
        if (value.empty()) continue;
        // Order 0 puts each value in front, which reverses the list: A, B, C is stored as C, B, A,
        // as a caller needs it (RFC 3261 12.1.2). Any other order keeps the received sequence, as
        // for the called side.
        if (order == 0) {
            m_RouteSet.insert(m_RouteSet.begin(), std::string(value));
        } else {
            m_RouteSet.emplace_back(value);
        }
    }
}

// Starts from the group's mapped address, or the local one without a group. A configured address,
// or else a local address chosen for this peer, replaces the host and also brings back the local
// port. When no local address is found, the starting pair stays.
void CQZSIPAPICC::BuildContact(const QZSIPCallAccount& account, const std::string& remoteAddress) {
    CQZSIPGroup* group = GetSIPGroup();
    std::string host = group != nullptr ? group->GetMappedAddress() : m_LocalAddr.sip_address;
    uint16_t port = group != nullptr ? group->GetMappedPort() : m_LocalAddr.sip_port;
    const std::string& configured = GetSettings().publicIPInRTP;
    if (configured == "0") {
        // the real SIP address as it stands
    } else if (!configured.empty()) {
        host = configured;
        port = m_LocalAddr.sip_port;
    } else if (const char* local = QZAPI::ChooseLocalAddress(remoteAddress.c_str())) {
        host = local;
        port = m_LocalAddr.sip_port;
    }
    // Built in place: the member keeps its room from call to call.
    m_szContact.assign("<sip:");
    if (!account.user.empty()) {
        m_szContact.append(account.user);
    } else {
        m_szContact.append("QZAPISIPUA-CH").append(std::to_string(GetChannelNumber()));
    }
    m_szContact.append("@").append(host).append(":").append(std::to_string(port)).append(">");
}

// Stores the peer's Contact and moves the remote address to its host. If it can't be split or has
// no host, the new text is still stored but the remote address stays. A Contact without a port
// leaves the remote port unchanged.
void CQZSIPAPICC::UpdateRemoteContact(const std::string& contact) {
    m_szRemoteContact = contact;
    // The last split is kept, a failed one too, so the same Contact arriving again is not parsed
    // twice. The views point into the argument, so their text is stored in the member before use.
    if (!m_SplitContact.valid || m_SplitContact.text != contact) {
        std::string_view u, h, p;
        m_SplitContact.split = SipSplitUri(contact, &u, &h, &p) != 0;
        m_SplitContact.text = contact;
        m_SplitContact.user = u;
        m_SplitContact.host = h;
        m_SplitContact.port = p;
        m_SplitContact.valid = true;
    }
    const std::string_view user = m_SplitContact.user;
    const std::string_view host = m_SplitContact.host;
    const std::string_view port = m_SplitContact.port;
    if (!m_SplitContact.split || host.empty()) return;
    m_RemoteAddr.sip_address = m_SplitContact.host;
    if (!port.empty()) m_RemoteAddr.sip_port = SipPortOr5060(port);
    const std::string& hostText = m_SplitContact.host;
    const char* source = GetRemoteIP();
    // A peer behind a NAT gives its private address: when that address can
    // not be ours to reach while the message came from a public one, the
    // source address is the way back. (The source is looked at first: a
    // private one, as on a LAN, settles it without the address lists.)
    if (source != nullptr && *source != '\0' && !QZAPI::GetPrivateAddressClass(source) &&
        QZAPI::GetPrivateAddressClass(hostText.c_str()) &&
        QZAPI::ChooseLocalAddress(hostText.c_str()) == nullptr &&
        !QZAPI::HasPrivateLocalAddress()) {
        // The port must come from the same source as the address, because a NAT maps both. The
        // user part is kept: "<sip:bob@inside:5060>" becomes "<sip:bob@source:40000>" when the
        // message came from port 40000.
        const std::string portText = std::to_string(GetRemotePort());
        m_szRemoteContact = user.empty() ? "<sip:" + std::string(source) + ":" + portText + ">"
                                         : "<sip:" + std::string(user) + "@" + source + ":" +
                                               portText + ">";
        m_RemoteAddr.sip_address = source;
        m_RemoteAddr.sip_port = GetRemotePort();
        WriteLog(QZAPI::QZ_LOG_DETAIL, "Smartly changed remote contact ID to %s.",
                 m_szRemoteContact.c_str());
    }
}

} // namespace QZSIPAPI
