// What an outgoing call does with the responses to its INVITE: 100, 180,
// 183, 200, the digest challenges and 3xx, and the ACK of a final answer.
#include <string>
#include <string_view>

#include "sip/CQZSIPAPICC.h"
#include "sip/QZSIPServerSettings.h"
#include "sip/redirect_target.h"
#include "sip/sdp_reading.h"
#include "sipstack/CQZSIPGroup.h"
#include "sipstack/sip_helpers.h"
#include "sipstack/sip_msg.h"
#include "telephony/qz_idle_causes.h"
#include "telephony/CQZServer.h"

namespace QZSIPAPI {

namespace {

// Drives an outgoing call from the response held in m_pIncomingMsg. Provisional responses store
// the dialog's identifiers, advance the SIP state and set the state timer, and one that carries
// SDP can open RTP before the call is answered. ProcessAnswer then settles the media, acknowledges
// through SendAck and either connects the call or ends it with a BYE. RetryCallWithAuth places the
// INVITE again, while OnRedirect only leaves a target in m_szTransferTarget and places no call
// itself. Handlers call one another with the channel mutex held, so that mutex has to be
// re-entrant.
bool HasBody(const sip_msg& message) {
    const std::string_view length = message.IEValue(QZ_IE_SIP_CONTENT_LENGTH);
    // The emptiness test has to come first, because front() on an empty view is undefined. A
    // length of "142" means a body; a missing header, "0" or "-1" means none.
    return !length.empty() && length != "0" && length.front() != '-';
}

} // namespace

// Takes no lock of its own; the handlers that call it already hold the channel mutex.
void CQZSIPAPICC::TakeDialogIdentifiers() {
    if (!m_pIncomingMsg) return;
    const sip_msg& msg = *m_pIncomingMsg;
    std::string callId(msg.IEValue(QZ_IE_SIP_CALLID));
    const std::string_view host = msg.IEValue(QZ_IE_SIP_CALLID_HOST);
    // The Call-ID is kept in two elements and joined again here: "a84b" with host "pbx" gives
    // "a84b@pbx", and without a host no "@" is added.
    if (!host.empty()) callId.append("@").append(host);
    SetCallID(callId.c_str());
    SetFromTag(std::string(msg.IEValue(QZ_IE_SIP_FROM_TAG)).c_str());
    SetToTag(std::string(msg.IEValue(QZ_IE_SIP_TO_TAG)).c_str());
}

void CQZSIPAPICC::OnRemoteTrying() {
    QZAPI::CMutexLock lock(GetChannelMutex());
    // A 100 that arrives late or twice must not pull a call that is already ringing back to the
    // trying state.
    if (m_nSIPState != QZ_SIPCC_INVITE_SENT) return;
    TakeDialogIdentifiers();
    SetSIPState(QZ_SIPCC_RECEIVED_TRYING);
    // The wait after a 100 is a quarter of the 120000 allowed once the peer rings or reports
    // progress.
    StartStateTimer(30000);
}

void CQZSIPAPICC::OnRemoteRinging() {
    QZAPI::CMutexLock lock(GetChannelMutex());
    const bool body = m_pIncomingMsg && HasBody(*m_pIncomingMsg);
    if (!body) {
        TakeDialogIdentifiers();
        SetSIPState(QZ_SIPCC_RECEIVED_RINGING);
        SetStatus(QZAPI::QZ_CALL_RINGING);
        StartStateTimer(120000);
        return;
    }
    // OnRemoteSessionProgress replaces this state for a call with media of its own. For a paired
    // call it returns before doing so, and the ringing state set here is the one that stays.
    SetSIPState(QZ_SIPCC_RECEIVED_RINGING);
    SetStatus(QZAPI::QZ_CALL_RINGING);
    OnRemoteSessionProgress();
}

void CQZSIPAPICC::OnRemoteSessionProgress() {
    QZAPI::CMutexLock lock(GetChannelMutex());
    QZAPI::CQZCallControl::OnRemoteSessionProgress();
    StopStateTimer();
    TakeDialogIdentifiers();
    // A negative channel number means the call is not paired. For a pair, the response is passed
    // to the partner's caller, and if the relay returns 0 the partner rings without SDP.
    if (m_nPairedChannel >= 0) {
        if (CQZSIPAPICC* paired = FindCallControl(m_nPairedChannel)) {
            if (!paired->RelayResponseWithSDP(m_pIncomingMsg.get())) paired->Ring();
        }
        // A paired call leaves before the SDP is read, so no RTP session is opened for it here.
        return;
    }
    SetSIPState(QZ_SIPCC_RECEIVED_SESSION_PROGRESS);
    StartStateTimer(120000);
    if (!m_pIncomingMsg) return;
    QZSDPMedia media;
    const bool acceptable = ParseRemoteAudioSDP(*m_pIncomingMsg, media);
    m_RemoteAddr.rtp_address = media.address;
    m_RemoteAddr.rtp_port = media.port;
    // Format, direction and packet time are taken over only from acceptable SDP; otherwise the
    // call goes on waiting for its answer without early media.
    if (!acceptable) return;
    *m_pAudioFormat = media.format;
    m_nAudioDirection = media.direction;
    m_nRemotePTime = media.ptime;
    // A repeated progress response keeps the session that already runs.
    if (!IsRTPSessionStarted() && !StartRTPSession()) return;
    const QZSIPServerSettings& settings = GetSettings();
    if (settings.IsPhoneModel() || settings.dxSessionProgress != 0) {
        if (QZAPI::CQZServer* server = QZAPI::GetServer()) server->StartDXAudio(GetChannelNumber());
    }
}

int32_t CQZSIPAPICC::OnRemoteAnswered() {
    QZAPI::CMutexLock lock(GetChannelMutex());
    // The timer set by the provisional responses limits the wait for an answer and must not run on
    // into the answered call.
    StopStateTimer();
    return QZAPI::CQZCallControl::OnRemoteAnswered();
}

// Returns 1 when the call is connected and 0 when it was ended or there was no message. The remote
// contact and the route set are stored first, because both the ACK and the BYE are addressed with
// them.
int32_t CQZSIPAPICC::ProcessAnswer() {
    QZAPI::CMutexLock lock(GetChannelMutex());
    if (!m_pIncomingMsg) return 0;
    const sip_msg& answer = *m_pIncomingMsg;
    const std::string_view contact = answer.IEValue(QZ_IE_SIP_CONTACT);
    if (!contact.empty()) UpdateRemoteContact(std::string(contact));
    // Without telephone-event in the answer the payload type stays -1, so
    // the automatic DTMF method falls back to in-band digits.
    if (UsesTelephoneEvents()) SetDTMFPayload(FindTelephoneEventPayload(answer));
    m_bRemoteVAD = HasSilenceSuppOn(answer);
    WriteLog(QZAPI::QZ_LOG_DETAIL, "Remote VAD Enabled : %d", m_bRemoteVAD ? 1 : 0);
    SaveRouteSet(0);
    QZSDPMedia media;
    const bool acceptable = ParseRemoteAudioSDP(answer, media);
    m_RemoteAddr.rtp_address = media.address;
    m_RemoteAddr.rtp_port = media.port;
    if (acceptable) {
        *m_pAudioFormat = media.format;
        m_nAudioDirection = media.direction;
        m_nRemotePTime = media.ptime;
        // Video is optional: if its part of the answer cannot be used, the video fields keep their
        // values and the call goes on with audio.
        if (IsVideoEnabled()) {
            QZSDPMedia video;
            if (ParseRemoteVideoSDP(answer, video)) {
                m_szRemoteVideoRTPAddr = video.address;
                m_nRemoteVideoRTPPort = video.port;
                *m_pVideoFormat = video.format;
                m_nVideoDirection = video.direction;
            }
        }
    }
    // A session opened by early media is kept, and StartRTPSession is not tried for an answer that
    // was not acceptable.
    const bool media_ok = acceptable && (IsRTPSessionStarted() || StartRTPSession());
    if (acceptable && !media_ok) WriteLog(QZAPI::QZ_LOG_ERROR, "Error: Failed to open RTP socket!");
    if (media_ok) {
        if (SendAck() == 0)
            WriteLog(QZAPI::QZ_LOG_ERROR, "Error: Failed to send SIP 'Ack' message!");
        SetSIPState(QZ_SIPCC_CONNECTED);
        TakeDialogIdentifiers();
        if (m_pTransferSourceCC != nullptr) NotifyTransferSource(1, 200, "OK");
        return 1;
    }
    // A 2xx ends the INVITE: it is acknowledged whatever its SDP, and a call
    // we cannot carry is ended with a BYE (RFC 3261 13.2.2.4).
    SendAck();
    std::string local, remote, uri;
    GetDialogParties(local, remote);
    BuildRequestURI(m_szRemoteContact, uri);
    if (!SendSIPRequest("BYE", local, remote, uri, m_szContact, false, QZ_SDP_SENDRECV, nullptr, 0)
             .ok())
        WriteLog(QZAPI::QZ_LOG_ERROR, "Error: Failed to disconnect a call, connection ID is %d",
                 GetConnectionId());
    // Our own failure reads as ours, not as a status line the peer sent.
    const QZAPI::QZIdleCause& cause = acceptable ? QZAPI::kIdleNoMedia : QZAPI::kIdleNoCodec;
    // With usable SDP the failure was the RTP session, so the cause is kIdleNoMedia. kIdleNoCodec
    // covers the rest, including an answer without a media line, address or port.
    SetIdleCause(cause.code, cause.text);
    // Early media may have opened a session before this answer turned out to be unusable.
    if (IsRTPSessionStarted()) StopRTPSession();
    ResetCallInfo();
    return 0;
}

int32_t CQZSIPAPICC::SendAck() {
    QZAPI::CMutexLock lock(GetChannelMutex());
    std::string local, remote, uri;
    GetDialogParties(local, remote);
    BuildRequestURI(m_szRemoteContact, uri);
    WriteLog(QZAPI::QZ_LOG_DETAIL, "szURIStr:%s", uri.c_str());
    // The ACK of a failure answer is part of the INVITE's transaction and
    // goes where the INVITE went (RFC 3261 17.1.1.3); a 2xx's ACK follows
    // the route set and the remote target.
    const bool success = m_pIncomingMsg && m_pIncomingMsg->IsSuccess();
    // A null destination with port 0 leaves the routing to SendSIPRequest. That is the case for a
    // 2xx, and also for a failure answer when no INVITE destination was stored.
    const char* destination =
        !success && !m_sInviteDestination.empty() ? m_sInviteDestination.c_str() : nullptr;
    const SIPSendResult sent =
        SendSIPRequest("ACK", local, remote, uri, m_szContact, false, QZ_SDP_SENDRECV, destination,
                       destination != nullptr ? m_nInviteDestinationPort : 0);
    if (!sent.ok()) {
        // A failed send clears the call, so after a 0 the caller finds the call information
        // already reset.
        ResetCallInfo();
        return 0;
    }
    return 1;
}

// Sends the ACK again for an INVITE's answer; the CSeq check keeps a response to another method,
// such as a BYE, from being acknowledged. Unlike SendAck, it leaves the call as it is when sending
// fails.
int32_t CQZSIPAPICC::ResendAck() {
    QZAPI::CMutexLock lock(GetChannelMutex());
    if (!m_pIncomingMsg || m_pIncomingMsg->IEValue(QZ_IE_SIP_CSEQ_METHOD) != "INVITE") return 0;
    std::string local, remote, uri;
    GetDialogParties(local, remote);
    BuildRequestURI(m_szRemoteContact, uri);
    return SendSIPRequest("ACK", local, remote, uri, m_szContact, false, QZ_SDP_SENDRECV, nullptr,
                          0)
                   .ok()
               ? 1
               : 0;
}

int32_t CQZSIPAPICC::RetryCallWithAuth() {
    QZAPI::CMutexLock lock(GetChannelMutex());
    SetStatus(QZAPI::QZ_CALL_RESERVED);
    SetConnectionId(0);
    std::string uri;
    BuildRequestURI(m_szRemoteContact, uri);
    const std::string caller = m_sCaller;
    const std::string callee = m_sCallee;
    const std::string contact = m_szContact;
    // The challenged INVITE again, to the same next hop (RFC 3261 22.2).
    m_bRetryingWithAuth = true;
    const int32_t placed = MakeSIPCallEx(caller, callee, uri, contact, "", "",
                                         m_sInviteDestination, m_nInviteDestinationPort);
    // The flag covers just the one MakeSIPCallEx call, so a later call is not taken for a retry.
    m_bRetryingWithAuth = false;
    return placed;
}

void CQZSIPAPICC::OnRedirect(CQZSIPGroup* /*group*/) {
    QZAPI::CMutexLock lock(GetChannelMutex());
    // Cleared first, so that each early return below leaves an empty target, which means the
    // redirect is not followed.
    m_szTransferTarget.clear();
    if (!m_pIncomingMsg || IsAutoTransferCall() == 0) return;
    const int status = m_pIncomingMsg->GetStatusCode();
    if (status != 302 && status != 300) return;
    const std::string target =
        RedirectTargetOf(std::string(m_pIncomingMsg->IEValue(QZ_IE_SIP_CONTACT)), m_sCallee);
    if (target.empty()) {
        WriteLog(QZAPI::QZ_LOG_WARNING, "The redirect target is not followed: %s",
                 std::string(m_pIncomingMsg->IEValue(QZ_IE_SIP_CONTACT)).c_str());
        return;
    }
    std::string uri;
    BuildRequestURI(target, uri);
    // The counter is tested before it is raised, so a redirect is refused once kMaxRedirectHops
    // have been followed.
    if (m_nRedirectHops >= kMaxRedirectHops) {
        WriteLog(QZAPI::QZ_LOG_WARNING, "Redirected %d times: %s is not followed.",
                 m_nRedirectHops, target.c_str());
        return;
    }
    // The built URIs are compared, not the contact texts. A call sent to B, then to C, then to B
    // again stops at the third redirect, because B's URI is already in the list.
    for (const std::string& seen : m_RedirectTargets) {
        if (seen == uri) {
            WriteLog(QZAPI::QZ_LOG_WARNING, "Redirect loop: %s is not followed.", target.c_str());
            return;
        }
    }
    ++m_nRedirectHops;
    m_RedirectTargets.push_back(uri);
    m_szTransferTarget = target;
    // The redirected call keeps our own identity, not the one the answer
    // names.
    m_szTransferFrom = m_sCaller;
}

} // namespace QZSIPAPI
