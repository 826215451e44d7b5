// The peer's re-INVITE in a confirmed call: a new offer (hold, retrieve or
// a session refresh) answered with the direction it asks of us (RFC 3264
// section 8.4), or an offer of ours when it came without SDP. The ACK that
// completes it is handled by the event handler.
#include <string>

#include "sip/CQZSIPAPICC.h"
#include "sip/sip_invite_fields.h"
#include "sipstack/sip_msg.h"
#include "telephony/CQZChannel.h"

namespace QZSIPAPI {

namespace {

// The offer puts us on hold: the peer only receives, only sends, or
// neither side sends.
bool HoldsUs(int32_t direction) {
    return direction == QZ_SDP_SENDONLY || direction == QZ_SDP_RECVONLY ||
           direction == QZ_SDP_INACTIVE;
}

} // namespace

int32_t CQZSIPAPICC::OnReInvite(CQZSIPGroup* /*group*/) {
    QZAPI::CMutexLock lock(GetChannelMutex());
    if (!m_pIncomingMsg) return 0;
    const sip_msg& invite = *m_pIncomingMsg;
    const InviteFields& f = IncomingFields();
    const int32_t state = m_nSIPState;

    const bool withSDP = invite.GetIECount(QZ_IE_SDP_MEDIA_TYPE) > 0;
    int32_t direction = QZ_SDP_DIRECTION_OFFER;
    if (withSDP) {
        // An offer we cannot use leaves the session as it was (RFC 3264
        // section 8).
        const std::string oldAddress = m_RemoteAddr.rtp_address;
        const uint16_t oldPort = m_RemoteAddr.rtp_port;
        const QZAPI::QZMediaFormat oldFormat = *m_pAudioFormat;
        const int32_t oldDirection = m_nAudioDirection;
        if (!ReadOffer(invite)) {
            m_RemoteAddr.rtp_address = oldAddress;
            m_RemoteAddr.rtp_port = oldPort;
            *m_pAudioFormat = oldFormat;
            m_nAudioDirection = oldDirection;
            return AnswerCurrentRequest(488, "Not Acceptable Here");
        }
        direction = m_nAudioDirection;
        // A new address or codec needs a new session; a change of
        // direction alone keeps the running one and its SSRC (RFC 3550).
        const bool moved = oldAddress != m_RemoteAddr.rtp_address ||
                           oldPort != m_RemoteAddr.rtp_port ||
                           oldFormat.payload_type != m_pAudioFormat->payload_type;
        QZAPI::CQZChannel* channel = GetOwnerChannel();
        const bool bridged = channel != nullptr && channel->GetRTPBridge() != nullptr;
        if (!bridged) {
            if (moved && IsRTPSessionStarted() == 1) StopRTPSession();
            if (IsRTPSessionStarted() == 0) StartRTPSession();
        }
    } else {
        m_nAudioDirection = QZ_SDP_DIRECTION_OFFER;
    }

    if (!f.contact.empty()) UpdateRemoteContact(f.contact);
    if (!SendSIPResponse(invite, 200, "OK", f.via, f.callId, f.to, f.from, m_szContact, true,
                         m_nAudioDirection)
             .ok()) {
        WriteLog(QZAPI::QZ_LOG_ERROR,
                 "Error: Failed to send SIP 'Ok' message when received a re-invite message for "
                 "holding!");
        return 0;
    }

    if (state == QZ_SIPCC_REMOTE_HELD) {
        SetSIPState(HoldsUs(direction) ? QZ_SIPCC_HOLD_RECEIVED : QZ_SIPCC_UNHOLD_RECEIVED);
    } else if (HoldsUs(direction)) {
        if (state == QZ_SIPCC_HELD) OnCallHolding(0);
        WriteLog(QZAPI::QZ_LOG_DETAIL, "Call holding ok!");
        SetSIPState(QZ_SIPCC_HOLD_RECEIVED);
    } else {
        OnCallHolding(0);
        WriteLog(QZAPI::QZ_LOG_DETAIL, "Call reinviting ok!");
        SetSIPState(QZ_SIPCC_REINVITE_RECEIVED);
    }
    return 1;
}

} // namespace QZSIPAPI
