// The addresses a call advertises in its Via, Contact and SDP: local,
// configured public or STUN-mapped, or those of a paired channel.
#include <string>

#include "base/HostAddresses.h"
#include "sip/CQZSIPAPICC.h"
#include "sip/CQZSIPServer.h"
#include "sip/QZSIPServerSettings.h"
#include "sipstack/CQZSIPGroup.h"
#include "telephony/ChannelPairLock.h"

namespace QZSIPAPI {

namespace {

// The configured public address, when it names one ("0" and empty do not).
bool HasPublicAddress(const std::string& configured) {
    // "0" is kept apart from empty because ChooseRTPAddress reads it as a request for a STUN
    // mapping.
    return !configured.empty() && configured != "0";
}

std::string FirstLocalAddress() { return QZAPI::GetLocalIPAddress(0); }

} // namespace

// Resets the public port to the local RTP port as well, so a port mapped earlier through STUN is
// not paired with the new address.
void CQZSIPAPICC::SetPublicRTPAddress(const std::string& address) {
    QZAPI::CMutexLock lock(GetChannelMutex());
    m_szPublicRTPAddr = address;
    m_nPublicRTPPort = m_LocalAddr.rtp_port;
}

// What the server learned at start: no STUN query runs under our locks.
bool CQZSIPAPICC::MapThroughStun(std::string& address, uint16_t& port) {
    // Both arguments are in and out. Callers pass copies and store them only on true, so a failed
    // lookup leaves the members as they were.
    const CQZSIPServer* server = GetSIPServer();
    return server != nullptr && server->LookupRTPMapping(address, port);
}

// Updates the public RTP pair from the configured address or a STUN mapping. When neither applies,
// for example "0" with dynMapRTP at 0, or the lookup fails, the previous pair stays and
// ChooseAddresses advertises that.
void CQZSIPAPICC::ChooseRTPAddress(const std::string& candidate, uint16_t port) {
    const QZSIPServerSettings& settings = GetSettings();
    if (HasPublicAddress(settings.publicIPInRTP)) {
        m_szPublicRTPAddr = settings.publicIPInRTP;
        m_nPublicRTPPort = port;
    } else if (settings.publicIPInRTP == "0" && settings.dynMapRTP != 0) {
        std::string address = candidate;
        uint16_t mapped = port;
        if (MapThroughStun(address, mapped)) {
            m_szPublicRTPAddr = address;
            m_nPublicRTPPort = mapped;
        }
    }
}

// Unlike ChooseRTPAddress, this falls back to a local address when there is no configured or
// mapped one. Only the STUN branch changes the port.
void CQZSIPAPICC::ChooseFirstPublicRTPAddress() {
    const QZSIPServerSettings& settings = GetSettings();
    CQZSIPGroup* group = GetSIPGroup();
    const int nat = group != nullptr ? group->GetNATType() : QZ_NAT_OPEN;
    const bool useLocal = group != nullptr ? group->GetUseLocalAddress() : true;
    const std::string& configuredLocal = m_LocalAddr.sip_address;
    if (HasPublicAddress(settings.publicIPInRTP)) {
        m_szPublicRTPAddr = settings.publicIPInRTP;
        return;
    }
    if (!useLocal && nat >= QZ_NAT_OPEN && nat <= QZ_NAT_DEPENDENT_MAPPING) {
        std::string address = m_LocalAddr.rtp_address;
        uint16_t port = m_LocalAddr.rtp_port;
        if (MapThroughStun(address, port)) {
            m_szPublicRTPAddr = address;
            m_nPublicRTPPort = port;
            return;
        }
        // A failed mapping replaces even an address that was already set; the fallback below fills
        // in only an empty one.
        m_szPublicRTPAddr = !configuredLocal.empty() ? configuredLocal : FirstLocalAddress();
        return;
    }
    if (m_szPublicRTPAddr.empty())
        m_szPublicRTPAddr = !configuredLocal.empty() ? configuredLocal : FirstLocalAddress();
}

// Moves the call to a newly reserved RTP port before anything is advertised. If the server returns
// port 0 or the current one, all port numbers stay unchanged.
void CQZSIPAPICC::TakeFreeRTPPorts() {
    CQZSIPServer* server = GetSIPServer();
    if (server == nullptr || m_bMediaRunning)
        return; // a running session keeps its ports
    if (m_OfferedRTPPorts.Port() == m_LocalAddr.rtp_port)
        return; // offered already and still ours
    m_OfferedRTPPorts.Close();
    FinishPendingMediaCommands(); // the last call's session lets go first
    m_OfferedRTPPorts = server->TakeFreeRTPPort(GetChannelNumber());
    const uint16_t port = m_OfferedRTPPorts.Port();
    if (port == 0 || port == m_LocalAddr.rtp_port)
        return;
    // Compare before m_LocalAddr.rtp_port is overwritten below. The public port follows only if it
    // equalled the local one: with local 5000 and new port 6000, a public 5000 becomes 6000, while
    // a mapped 41000 stays.
    if (m_nPublicRTPPort == m_LocalAddr.rtp_port)
        m_nPublicRTPPort = port;
    m_LocalAddr.rtp_port = port;
    // Video sits two above audio, so audio on 6000 gives video on 6002, locally and publicly.
    m_nLocalVideoRTPPort = static_cast<uint16_t>(port + 2);
    m_nPublicVideoRTPPort = m_nLocalVideoRTPPort;
}

// Fills m_AdvAddr from the first case that fits: a paired channel, a local address found for the
// destination, a peer behind our own public address, then the public or mapped pair.
void CQZSIPAPICC::ChooseAddresses(const std::string& destination,
                                  const std::string* peerRTPAddress) {
    // Must run first, since every unpaired case below reads the RTP port this may change.
    TakeFreeRTPPorts();
    const QZSIPServerSettings& settings = GetSettings();
    CQZSIPGroup* group = GetSIPGroup();
    const std::string real = group != nullptr ? group->GetMappedAddress() : m_LocalAddr.sip_address;
    const uint16_t realPort = group != nullptr ? group->GetMappedPort() : m_LocalAddr.sip_port;
    const std::string& configuredLocal = m_LocalAddr.sip_address;
    // A null result becomes an empty string, which the cases below take as no local address for
    // this destination.
    const char* chosenText = QZAPI::ChooseLocalAddress(destination.c_str());
    std::string chosen = chosenText != nullptr ? chosenText : "";

    if (m_nPairedChannel >= 0) {
        m_OfferedRTPPorts.Close(); // the media flow between the peers, not through us
        if (CQZSIPAPICC* paired = FindCallControl(m_nPairedChannel)) {
            // Holds both channels while the peer's remote address and audio format are read, so
            // neither changes halfway through the copy.
            QZAPI::ChannelPairLock lock(GetOwnerChannel(), paired->GetOwnerChannel());
            m_AdvAddr.rtp_address = paired->m_RemoteAddr.rtp_address;
            m_AdvAddr.rtp_port = paired->m_RemoteAddr.rtp_port;
            // Once answered, the call keeps the format it already has.
            if (!IsAnswered()) *m_pAudioFormat = *paired->m_pAudioFormat;
        }
        // The chosen address is used for SIP only when no local one is configured; otherwise the
        // group's mapped address and port go out.
        if (!chosen.empty() && configuredLocal.empty()) {
            m_AdvAddr.sip_address = chosen;
            m_AdvAddr.sip_port = m_LocalAddr.sip_port;
        } else {
            m_AdvAddr.sip_address = real;
            m_AdvAddr.sip_port = realPort;
        }
        return;
    }
    // "0" counts as set here, unlike in HasPublicAddress, so that the STUN choice in
    // ChooseRTPAddress is reached.
    const bool publicSet = !settings.publicIPInRTP.empty();
    if (!chosen.empty()) {
        // A configured local address wins over the one picked for the destination.
        if (!configuredLocal.empty() && configuredLocal != chosen) chosen = configuredLocal;
        if (publicSet) {
            ChooseRTPAddress(chosen, m_LocalAddr.rtp_port);
            m_AdvAddr.rtp_address = m_szPublicRTPAddr;
            m_AdvAddr.rtp_port = m_nPublicRTPPort;
        } else {
            m_AdvAddr.rtp_address = chosen;
            m_AdvAddr.rtp_port = m_LocalAddr.rtp_port;
        }
        m_AdvAddr.sip_address = chosen;
        m_AdvAddr.sip_port = m_LocalAddr.sip_port;
        return;
    }
    if (peerRTPAddress != nullptr && *peerRTPAddress == real) {
        // The peer sits behind the same public address as we do.
        std::string local = m_LocalAddr.rtp_address;
        if (local.empty()) local = configuredLocal;
        if (local.empty()) local = FirstLocalAddress();
        if (publicSet) {
            ChooseRTPAddress(local, m_LocalAddr.rtp_port);
            m_AdvAddr.rtp_address = m_szPublicRTPAddr;
            m_AdvAddr.rtp_port = m_nPublicRTPPort;
        } else {
            m_AdvAddr.rtp_address = local;
            m_AdvAddr.rtp_port = m_LocalAddr.rtp_port;
        }
        // Only the media address may be local here; SIP still advertises the mapped address and
        // port.
        m_AdvAddr.sip_address = real;
        m_AdvAddr.sip_port = realPort;
        return;
    }
    const int nat = group != nullptr ? group->GetNATType() : QZ_NAT_OPEN;
    const bool useLocal = group != nullptr ? group->GetUseLocalAddress() : true;
    const bool natMapped = (nat >= QZ_NAT_INDEPENDENT_FILTER && nat <= QZ_NAT_DEPENDENT_MAPPING) ||
                           nat >= QZ_NAT_FIREWALL;
    // If this is skipped or the lookup fails, the public RTP pair stored earlier is advertised
    // below.
    if (!useLocal && natMapped && settings.dynMapRTP != 0) {
        std::string address = m_LocalAddr.rtp_address;
        uint16_t port = m_LocalAddr.rtp_port;
        if (MapThroughStun(address, port)) {
            m_szPublicRTPAddr = address;
            m_nPublicRTPPort = port;
        }
    }
    m_AdvAddr.rtp_address = m_szPublicRTPAddr;
    m_AdvAddr.rtp_port = m_nPublicRTPPort;
    m_AdvAddr.sip_address = real;
    m_AdvAddr.sip_port = realPort;
}

} // namespace QZSIPAPI
