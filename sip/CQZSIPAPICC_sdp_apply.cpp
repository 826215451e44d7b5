// Applying a later SDP answer to a running call, relaying a partner call's
// answer, and the telephone-event payload type of a call.
#include <string>
#include <vector>

#include "media/udp_switch/udp_switch.h"
#include "sip/CQZSIPAPICC.h"
#include "sip/QZSIPServerSettings.h"
#include "sip/sdp_codec_lines.h"
#include "sip/sdp_reading.h"
#include "sipstack/CQZSIPGroup.h"
#include "sipstack/sip_msg.h"
#include "telephony/CQZChannel.h"

namespace QZSIPAPI {

// Changes the media of a call that already exists and lends one call's answer to its partner.
// ApplyRemoteSDP and ApplyLateAnswerSDP read the SDP into a local QZSDPMedia first and touch the
// call's fields only when it is acceptable, then restart RTP if the call is not paired.
// RelayResponseWithSDP runs on the partner and rebuilds a response so that it answers the
// partner's own INVITE. Both apply methods report the telephone-event type through SetDTMFPayload,
// which keeps the bridge in step with the call.
void CQZSIPAPICC::SetDTMFPayload(int32_t payload) {
    m_nDTMFPayload = payload;
    WriteLog(QZAPI::QZ_LOG_DETAIL, "DTMF payload changed to %d", payload);
    // A bridge hands this call's RFC 2833 packets on by the same type.
    if (QZAPI::CQZChannel* channel = GetOwnerChannel()) {
        QZAPI::SetSwitchItemDTMFPayload(
            static_cast<QZAPI::UDPSwitchItem*>(channel->GetRTPBridgeItem()), payload);
    }
}

int32_t CQZSIPAPICC::ApplyRemoteSDP(CQZSIPGroup* /*group*/) {
    QZAPI::CMutexLock lock(GetChannelMutex());
    if (!m_pIncomingMsg) return 0;
    QZSDPMedia media;
    if (!ParseRemoteAudioSDP(*m_pIncomingMsg, media)) {
        // The answer is a response: nothing can be answered to it; the call
        // keeps its media and the ACK still goes out.
        WriteLog(QZAPI::QZ_LOG_ERROR, "The answer to our re-INVITE is not acceptable; media kept.");
        return 0;
    }
    if (UsesTelephoneEvents()) SetDTMFPayload(FindTelephoneEventPayload(*m_pIncomingMsg));
    m_bRemoteVAD = HasSilenceSuppOn(*m_pIncomingMsg);
    // A paired call only records the new values and leaves its RTP session alone.
    const bool own = m_nPairedChannel < 0;
    // The session is stopped before the new values are stored and started after them, so that the
    // new one opens with the new address, port and format.
    if (own && IsRTPSessionStarted()) StopRTPSession();
    m_RemoteAddr.rtp_address = media.address;
    m_RemoteAddr.rtp_port = media.port;
    *m_pAudioFormat = media.format;
    m_nAudioDirection = media.direction;
    m_nRemotePTime = media.ptime;
    if (own && !IsRTPSessionStarted()) StartRTPSession();
    return 1;
}

int32_t CQZSIPAPICC::ApplyLateAnswerSDP(CQZSIPGroup* /*group*/) {
    QZAPI::CMutexLock lock(GetChannelMutex());
    // QZ_SDP_DIRECTION_OFFER marks a call that sent an offer of its own and still waits for the
    // answer, as OnReInvite leaves it after a re-INVITE without SDP. Storing the answer's
    // direction below ends that wait.
    if (m_nAudioDirection != QZ_SDP_DIRECTION_OFFER || !m_pIncomingMsg) return 0;
    QZSDPMedia media;
    if (!ParseRemoteAudioSDP(*m_pIncomingMsg, media)) return 0;
    if (UsesTelephoneEvents()) SetDTMFPayload(FindTelephoneEventPayload(*m_pIncomingMsg));
    m_bRemoteVAD = HasSilenceSuppOn(*m_pIncomingMsg);
    if (IsRTPSessionStarted()) StopRTPSession();
    m_RemoteAddr.rtp_address = media.address;
    m_RemoteAddr.rtp_port = media.port;
    *m_pAudioFormat = media.format;
    m_nAudioDirection = media.direction;
    m_nRemotePTime = media.ptime;
    // Only an unpaired call opens a session again.
    if (m_nPairedChannel < 0) StartRTPSession();
    return 1;
}

// Returns 0 before anything is sent when there is no response, group or message, so the caller can
// ring instead. The response is the other call's; m_pIncomingMsg here is the INVITE this call has
// to answer.
int32_t CQZSIPAPICC::RelayResponseWithSDP(const sip_msg* response) {
    QZAPI::CMutexLock lock(GetChannelMutex());
    CQZSIPGroup* group = GetSIPGroup();
    if (response == nullptr || group == nullptr) return 0;
    sip_msg* raw = nullptr;
    if (group->AllocMessage(&raw) != 0 || raw == nullptr) return 0;
    // Takes ownership at once, so the copy is freed on return; the response passed in is not
    // changed.
    std::unique_ptr<sip_msg> copy(raw);
    copy->Copy(*response);
    const sip_msg* invite = m_pIncomingMsg.get();
    copy->PutIE(QZ_IE_SIP_USER_AGENT, 0, group->GetUserAgent());
    copy->PutIE(QZ_IE_SIP_MAX_FORWARDS, 0, "70");
    // These elements describe the path of the other call. They are removed before this call's own
    // are written, so that no hop of the other path remains.
    for (uint32_t element : {QZ_IE_SIP_VIA_PROTOCOL, QZ_IE_SIP_VIA_ADDRESS, QZ_IE_SIP_VIA_BRANCH,
                             QZ_IE_SIP_VIA_PARAM, QZ_IE_SIP_VIA_RECEIVED, QZ_IE_SIP_VIA_MADDR,
                             QZ_IE_SIP_VIA_CID, QZ_IE_SIP_VIA_ROUTE_TAG, QZ_IE_SIP_RECORD_ROUTE})
        copy->DeleteIE(element, 0);
    copy->PutIE(QZ_IE_SIP_VIA_PROTOCOL, 0, "SIP/2.0/UDP");
    if (invite != nullptr) {
        copy->PutIE(QZ_IE_SIP_VIA_ADDRESS, 0, invite->IEValue(QZ_IE_SIP_VIA_ADDRESS, 0));
        // From, To and Call-ID differ between the two calls, and the caller recognises the
        // response by those of its own INVITE.
        for (uint32_t element : {QZ_IE_SIP_TO, QZ_IE_SIP_FROM, QZ_IE_SIP_CALLID,
                                 QZ_IE_SIP_CALLID_HOST})
            copy->PutIE(element, 0, invite->IEValue(element));
        // The proxies recorded in the INVITE are returned in the same order, because the caller
        // builds its route set from them.
        const int routes = invite->GetIECount(QZ_IE_SIP_RECORD_ROUTE);
        for (int i = 0; i < routes; ++i)
            copy->AddIE(QZ_IE_SIP_RECORD_ROUTE, i, invite->IEValue(QZ_IE_SIP_RECORD_ROUTE, i));
    }
    // Later requests of the caller must come to us, not straight to the partner's peer.
    copy->PutIE(QZ_IE_SIP_CONTACT, 0, m_szContact);
    // -1 means no codec is forced, and the partner's codec lines pass through as they came.
    if (m_nForcedCodec != -1) {
        copy->DeleteIE(QZ_IE_SDP_MEDIA_ATTR_RTPMAP, 0);
        copy->DeleteIE(QZ_IE_SIP_PAYLOAD, 0);
        std::vector<std::string> lines;
        AppendOfferCodecLines(m_nForcedCodec, lines);
        if (UsesTelephoneEvents()) {
            const int32_t payload = FindTelephoneEventPayload(*response);
            // The partner's number is used so that events have the same type on both sides; 101
            // stands in when its response names none.
            m_nDTMFPayload = payload != -1 ? payload : 101;
            AppendTelephoneEventLines(m_nDTMFPayload, lines);
        }
        // Lines beyond QZ_SIP_IE_MAX_VALUES are left out.
        for (size_t i = 0; i < lines.size() && i < QZ_SIP_IE_MAX_VALUES; ++i)
            copy->AddIE(QZ_IE_SDP_MEDIA_ATTR_RTPMAP, static_cast<int>(i), lines[i]);
    }
    group->SendMessage(copy.get(), GetRemoteIP(), GetRemotePort(),
                       static_cast<uint32_t>(GetConnectionId()));
    return 1;
}

// Outside the trying and ringing states, or without a message, there is no open offer to compare
// with, so every codec passes.
bool CQZSIPAPICC::IsCodecInRemoteOffer(int32_t codec) {
    if ((m_nSIPState != QZ_SIPCC_TRYING_SENT && m_nSIPState != QZ_SIPCC_RINGING_SENT) ||
        !m_pIncomingMsg)
        return true;
    bool any = false;
    for (const SdpFormat& f :
         ReadSdpFormats(*m_pIncomingMsg, QZ_IE_SIP_PAYLOAD, QZ_IE_SDP_MEDIA_ATTR_RTPMAP)) {
        if (!f.known) continue;
        any = true;
        if (QZAPI::CodecNumber(f.format) == codec) return true;
    }
    // Formats that are not known do not count. An offer with two known codecs allows just those
    // two, while one with none known rules nothing out.
    return !any;
}

} // namespace QZSIPAPI
