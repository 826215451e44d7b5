// Audio routes between a SIP channel and other channels or DSPs, the proxy
// pairing of an offered call with an idle channel, and the RTP bridge
// through a group of the UDP switch.
// Results: 0 success, -1 failure.
#include <string>

#include "base/log.h"
#include "media/udp_switch/udp_switch.h"
#include "sip/CQZSIPAPICC.h"
#include "sip/CQZSIPAPIChan.h"
#include "telephony/CQZCallControl.h"
#include "telephony/CQZDSPInterface.h"
#include "telephony/ChannelPairLock.h"

namespace QZSIPAPI {

using QZAPI::CQZChannel;
using QZAPI::CQZDSPInterface;

namespace {

constexpr int32_t kOk = 0;
constexpr int32_t kFailed = -1;

} // namespace

void CQZSIPAPIChan::ClearRoute() { ClearRouteWords(); }

void CQZSIPAPIChan::RemoveRoutes() {
    if (IsDuplexConnected()) {
        DuplexDisconnect();
    }
    if (IsHalfConnected()) {
        HalfDisconnect();
    }
}

void CQZSIPAPIChan::RecordDuplexPeer(CQZChannel* other) {
    // A route of its own stays; it does not learn of this one then.
    other->RecordDuplexRouteIfFree(this, GetDSP());
}

bool CQZSIPAPIChan::PairForProxy(CQZChannel* other) {
    QZAPI::CQZCallControl* mine = GetCallControl();
    QZAPI::CQZCallControl* theirs = other->GetCallControl();
    if (mine == nullptr || theirs == nullptr || mine->GetStatus() != QZAPI::QZ_CALL_OFFERED ||
        theirs->GetStatus() != QZAPI::QZ_CALL_IDLE) {
        return false;
    }
    // Chosen by the host, never by a peer: the idle channel now carries the
    // offered call onwards, with no audio route between the two.
    auto* mineSIP = dynamic_cast<CQZSIPAPICC*>(mine);
    auto* theirsSIP = dynamic_cast<CQZSIPAPICC*>(theirs);
    if (mineSIP == nullptr || theirsSIP == nullptr) {
        return false;
    }
    mineSIP->SetProxyPartner(other->GetGlobalNumber());
    theirsSIP->SetProxyPartner(GetGlobalNumber());
    WriteLog(QZAPI::QZ_LOG_DETAIL, "Chan(%d) is working with Chan(%d) to proxy a call",
             GetGlobalNumber(), other->GetGlobalNumber());
    return true;
}

int32_t CQZSIPAPIChan::DuplexConnect(CQZChannel* channel) {
    if (channel == nullptr || channel == this) {
        return kFailed;
    }
    for (;;) {
        // The old route goes first, under its own pair of locks: three
        // channels are never locked at once.
        if (IsDuplexConnected()) {
            if (GetRTPBridge() != nullptr) {
                RTPDuplexDisconnect();
            } else if (GetPartnerChannel() != channel) {
                DuplexDisconnect();
            }
        }
        // Both channels stay locked while the audio edges and both route
        // records change, so a disconnect on another thread sees all or none.
        QZAPI::ChannelPairLock both(this, channel);
        if (IsDuplexConnected()) {
            if (GetRTPBridge() == nullptr && GetPartnerChannel() == channel) {
                return kOk; // the route is there already
            }
            continue; // another route came meanwhile
        }
        if (PairForProxy(channel)) {
            return kOk;
        }
        if (DuplexConnectDSP(channel->GetDSP()) != kOk) {
            return kFailed;
        }
        SetPartnerChannel(channel);
        RecordDuplexPeer(channel);
        return kOk;
    }
}

int32_t CQZSIPAPIChan::DuplexConnectDSP(CQZDSPInterface* dsp) {
    CQZDSPInterface* own = GetDSP();
    if (own == nullptr || dsp == nullptr || dsp == own) {
        return kFailed;
    }
    RemoveRoutes();
    if (!own->DuplexConnect(dsp)) {
        return kFailed;
    }
    SetPartnerDSP(dsp);
    SetDuplexConnected(true);
    return kOk;
}

int32_t CQZSIPAPIChan::DuplexDisconnect() {
    for (;;) {
        if (!IsDuplexConnected()) {
            return kFailed;
        }
        if (GetRTPBridge() != nullptr) {
            return RTPDuplexDisconnect();
        }
        CQZChannel* peer = GetPartnerChannel();
        QZAPI::ChannelPairLock both(this, peer);
        // Taking the pair may have let this channel go for a moment.
        if (!IsDuplexConnected() || GetRTPBridge() != nullptr || GetPartnerChannel() != peer) {
            continue;
        }
        CQZDSPInterface* target = peer != nullptr ? peer->GetDSP() : GetPartnerDSP();
        CQZDSPInterface* own = GetDSP();
        const bool removed = own != nullptr && target != nullptr && own->DuplexDisconnect(target);
        if (peer != nullptr) {
            peer->ClearDuplexRouteTo(this);
        }
        ClearRoute();
        return removed ? kOk : kFailed;
    }
}

int32_t CQZSIPAPIChan::HalfConnect(CQZChannel* channel) {
    if (channel == nullptr || channel == this) {
        return kFailed;
    }
    if (HalfConnectDSP(channel->GetDSP()) != kOk) {
        return kFailed;
    }
    SetPartnerChannel(channel);
    return kOk;
}

int32_t CQZSIPAPIChan::HalfConnectDSP(CQZDSPInterface* dsp) {
    CQZDSPInterface* own = GetDSP();
    if (own == nullptr || dsp == nullptr || dsp == own) {
        return kFailed;
    }
    RemoveRoutes();
    // The other side hears this channel.
    if (!own->HalfConnect(dsp)) {
        return kFailed;
    }
    SetPartnerDSP(dsp);
    SetHalfConnected(true);
    return kOk;
}

int32_t CQZSIPAPIChan::HalfDisconnect() {
    if (!IsHalfConnected() || GetRTPBridge() != nullptr) {
        return kFailed;
    }
    CQZDSPInterface* own = GetDSP();
    CQZDSPInterface* target = GetPartnerDSP();
    bool removed = false;
    if (own != nullptr && target != nullptr) {
        // Listening to a conference room runs the other way: the room feeds
        // this channel.
        removed = target == GetConferenceRoom() ? target->HalfDisconnect(own)
                                                : own->HalfDisconnect(target);
    }
    ClearRoute();
    return removed ? kOk : kFailed;
}

namespace {

// Stops the RTP session of a connected call whose media the switch takes
// over; true when one was stopped.
bool StopConnectedSession(CQZSIPAPICC* control) {
    if (control == nullptr || control->GetStatus() != QZAPI::QZ_CALL_CONNECTED) {
        return false;
    }
    control->StopRTPSession();
    return true;
}

void RestartConnectedSession(CQZSIPAPICC* control) {
    if (control != nullptr && control->GetStatus() == QZAPI::QZ_CALL_CONNECTED) {
        control->StartRTPSession();
    }
}

// One item of a bridge: the call's local RTP port, its peer as signalling
// named it and its RFC 2833 payload type.
QZAPI::UDPSwitchItem* AddBridgeItem(QZAPI::UDPSwitchGroup* group, CQZSIPAPIChan& channel,
                                    CQZSIPAPICC& control) {
    std::string remote;
    uint16_t remotePort = 0;
    uint16_t localPort = 0;
    int32_t dtmf = -1;
    {
        QZAPI::CMutexLock lock(control.GetChannelMutex());
        remote = control.GetRemoteAddr().rtp_address;
        remotePort = control.GetRemoteAddr().rtp_port;
        localPort = control.GetLocalAddr().rtp_port;
        dtmf = control.GetDTMFPayload();
    }
    if (remote == "0.0.0.0") {
        remote.clear(); // a held peer: learned from its packets
    }
    return QZAPI::AddSwitchGroupItem(group, "", localPort, remote.c_str(), remotePort,
                                     channel.GetGlobalNumber(), dtmf);
}

} // namespace

int32_t CQZSIPAPIChan::RTPDuplexConnect(CQZChannel* channel) {
    auto* other = dynamic_cast<CQZSIPAPIChan*>(channel);
    if (other == nullptr || other == this) {
        return kFailed;
    }
    if (IsDuplexConnected()) {
        if (GetRTPBridge() != nullptr && GetPartnerChannel() == other) {
            return kOk; // bridged to that channel already
        }
        if (GetRTPBridge() != nullptr) {
            RTPDuplexDisconnect();
        } else {
            DuplexDisconnect();
        }
    }
    if (other->GetRTPBridge() != nullptr) {
        other->RTPDuplexDisconnect(); // a bridge has two ends only
    }
    CQZSIPAPICC* mine = GetSIPCallControl();
    CQZSIPAPICC* theirs = other->GetSIPCallControl();
    if (mine == nullptr || theirs == nullptr) {
        return kFailed;
    }
    QZAPI::UDPSwitchGroup* group = QZAPI::OpenSwitchGroup();
    if (group == nullptr) {
        WriteLog(QZAPI::QZ_LOG_WARNING, "RTPDuplexConnect to Chan(%d) refused: no UDP switch runs.",
                 other->GetGlobalNumber());
        return kFailed;
    }
    // The switch binds the calls' RTP ports: their sessions let go first.
    StopConnectedSession(mine);
    StopConnectedSession(theirs);
    QZAPI::UDPSwitchItem* itemMine = AddBridgeItem(group, *this, *mine);
    QZAPI::UDPSwitchItem* itemTheirs = itemMine ? AddBridgeItem(group, *other, *theirs) : nullptr;
    if (itemMine == nullptr || itemTheirs == nullptr) {
        QZAPI::CloseSwitchGroup(group);
        RestartConnectedSession(mine);
        RestartConnectedSession(theirs);
        WriteLog(QZAPI::QZ_LOG_WARNING,
                 "RTPDuplexConnect to Chan(%d) failed: an RTP port cannot be bound.",
                 other->GetGlobalNumber());
        return kFailed;
    }
    SetRTPBridge(group, itemMine);
    other->SetRTPBridge(group, itemTheirs);
    SetPartnerChannel(other);
    other->SetPartnerChannel(this);
    SetDuplexConnected(true);
    other->SetDuplexConnected(true);
    return kOk;
}

int32_t CQZSIPAPIChan::RTPDuplexDisconnect() {
    void* group = GetRTPBridge();
    if (group == nullptr) {
        return kOk;
    }
    QZAPI::CloseSwitchGroup(static_cast<QZAPI::UDPSwitchGroup*>(group));
    auto* peer = dynamic_cast<CQZSIPAPIChan*>(GetPartnerChannel());
    SetRTPBridge(nullptr, nullptr);
    ClearRoute();
    if (peer != nullptr && peer->GetRTPBridge() == group) {
        peer->SetRTPBridge(nullptr, nullptr);
        peer->ClearRoute();
        // The idle clean-up comes here with this channel's mutex held: the
        // peer's is taken in the order of the two channels' numbers.
        QZAPI::ChannelPairLock both(this, peer);
        RestartConnectedSession(peer->GetSIPCallControl());
    }
    RestartConnectedSession(GetSIPCallControl());
    return kOk;
}

} // namespace QZSIPAPI
