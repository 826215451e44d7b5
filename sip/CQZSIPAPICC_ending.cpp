// Ending calls: by us (BYE, CANCEL or a final answer, chosen by the SIP
// call state) and by the peer (its BYE, or its CANCEL before our answer).
// Every road stops the call's media, resets the call, which raises the
// Idle line with the idle cause, and then lets a pending redirect or
// transfer go on.
#include <string>

#include "sip/CQZSIPAPICC.h"
#include "sip/sip_invite_fields.h"
#include "sip/sip_offer_warning.h"
#include "sipstack/CQZSIPGroup.h"
#include "sipstack/sip_msg.h"

namespace QZSIPAPI {

namespace {

// SIP states in which the dialog is confirmed, so a BYE ends it.
bool IsConfirmedState(int32_t state) {
    return state == QZ_SIPCC_CONNECTED ||
           (state >= QZ_SIPCC_REINVITE_RECEIVED && state <= QZ_SIPCC_FINAL_NOTIFY_SENT);
}

} // namespace

int32_t CQZSIPAPICC::Disconnect() {
    QZAPI::CMutexLock lock(GetChannelMutex());
    return DisconnectByState();
}

int32_t CQZSIPAPICC::SendByeNow(const std::string& local, const std::string& remote,
                                const std::string& uri) {
    if (SendSIPRequest("BYE", local, remote, uri, m_szContact, false, QZ_SDP_SENDRECV, nullptr, 0)
            .ok()) {
        SetSIPState(QZ_SIPCC_BYE_SENT);
        SetStatus(QZAPI::QZ_CALL_DISCONNECTING);
        WriteLog(QZAPI::QZ_LOG_DETAIL, "Disconnecting from %s   ID:%d ...",
                 m_RemoteAddr.sip_address.c_str(), GetConnectionId());
        return 1;
    }
    WriteLog(QZAPI::QZ_LOG_ERROR, "Error: Failed to disconnect a call, connection ID is %d",
             GetConnectionId());
    return 0;
}

int32_t CQZSIPAPICC::RejectOffered() {
    if (!m_pIncomingMsg) {
        ResetCallInfo();
        return 0;
    }
    const InviteFields& f = IncomingFields();
    // The host's cause, when it gave a failure code; else Busy Here.
    const int32_t cause = GetIdleCauseCode();
    const char* text = GetIdleCauseText();
    const bool hostCause = cause >= 300 && cause <= 699 && text != nullptr && *text != '\0';
    const int32_t code = hostCause ? cause : 486;
    const char* reason = hostCause ? text : "Busy Here";
    const std::string warning =
        code == 488 ? UnusableOfferWarning(*m_pIncomingMsg, m_szContact) : std::string();
    if (!SendSIPResponse(*m_pIncomingMsg, code, reason, f.via, f.callId, f.to, f.from,
                         m_szContact, false, QZ_SDP_SENDRECV, warning)
             .ok()) {
        ResetCallInfo();
        return 0;
    }
    SetSIPState(QZ_SIPCC_FINAL_SENT);
    return 1;
}

int32_t CQZSIPAPICC::DisconnectByState() {
    const InDialogTarget to = GetInDialogTarget();
    StopStateTimer();
    if (m_bMediaRunning) EndRTPSession();

    const int32_t state = m_nSIPState;
    if (state == QZ_SIPCC_OK_SENT && !IsAnswered()) {
        // Our 200 waits for its ACK, and no request may enter the dialog
        // before it (RFC 3261 section 15): the BYE follows the ACK. When no
        // ACK ever comes, the stack's time-out ends the call.
        m_nByeAfterAckConnection = GetConnectionId();
        SetStatus(QZAPI::QZ_CALL_DISCONNECTING);
        WriteLog(QZAPI::QZ_LOG_DETAIL, "Disconnecting from %s   ID:%d after the ACK ...",
                 m_RemoteAddr.sip_address.c_str(), GetConnectionId());
        return 1;
    }
    if (IsConfirmedState(state)) {
        if (SendByeNow(to.local, to.remote, to.uri) != 0) return 1;
        ResetCallInfo();
        return 0;
    }
    switch (state) {
    case QZ_SIPCC_RECEIVED_TRYING:
    case QZ_SIPCC_RECEIVED_RINGING:
    case QZ_SIPCC_RECEIVED_SESSION_PROGRESS:
        if (SendCancel() == 0) {
            SetSIPState(QZ_SIPCC_CANCEL_SENT);
            SetStatus(QZAPI::QZ_CALL_DISCONNECTING);
            WriteLog(QZAPI::QZ_LOG_DETAIL, "Disconnecting from %s   ID:%d ...",
                     m_RemoteAddr.sip_address.c_str(), GetConnectionId());
            return 1;
        }
        // SendCancel logged and reset the call.
        return 0;
    case QZ_SIPCC_INVITE_SENT:
        SendByeNow(to.local, to.remote, to.uri);
        ResetCallInfo();
        return 1;
    case QZ_SIPCC_TRYING_SENT:
    case QZ_SIPCC_RINGING_SENT: return RejectOffered();
    case QZ_SIPCC_NONE:
        // Offered, with neither 100 nor 180 sent yet.
        return GetStatus() == QZAPI::QZ_CALL_OFFERED ? RejectOffered() : 0;
    default: return 0;
    }
}

int32_t CQZSIPAPICC::SendBye(CQZSIPGroup* /*group*/) {
    QZAPI::CMutexLock lock(GetChannelMutex());
    const InDialogTarget to = GetInDialogTarget();
    if (m_bMediaRunning) EndRTPSession();
    if (SendByeNow(to.local, to.remote, to.uri) != 0) return 1;
    ResetCallInfo();
    return 0;
}

int32_t CQZSIPAPICC::SendCancel() {
    std::string local;
    std::string remote;
    GetDialogParties(local, remote);
    std::string uri;
    BuildRequestURI(m_sCallee, uri);
    WriteLog(QZAPI::QZ_LOG_DETAIL, "szURIStr:%s", uri.c_str());
    // The CANCEL goes where the INVITE went (RFC 3261 section 9.1).
    const SIPSendResult sent =
        SendSIPRequest("CANCEL", local, remote, uri, m_szContact, false, QZ_SDP_SENDRECV,
                       m_sInviteDestination.empty() ? nullptr : m_sInviteDestination.c_str(),
                       m_nInviteDestinationPort);
    if (!sent.ok()) {
        WriteLog(QZAPI::QZ_LOG_ERROR, "Error: Failed to cancel a call, connection ID is %d",
                 GetConnectionId());
        ResetCallInfo();
    }
    return sent.code;
}

void CQZSIPAPICC::FollowUpTransfer(int32_t causeCode, const std::string& causeText) {
    // A referred call that ends before its answer tells the referring call
    // why (a call that was answered has told it already).
    NotifyTransferSource(0, causeCode, causeText);
    MakeReferredCall();
}

int32_t CQZSIPAPICC::OnDisconnected() {
    QZAPI::CMutexLock lock(GetChannelMutex());
    const int32_t causeCode = GetIdleCauseCode();
    const std::string causeText = GetIdleCauseText();
    if (m_bMediaRunning) EndRTPSession();
    ResetCallInfo();
    QZAPI::CQZCallControl::OnDisconnected();
    FollowUpTransfer(causeCode, causeText);
    return 1;
}

int32_t CQZSIPAPICC::Release() {
    QZAPI::CMutexLock lock(GetChannelMutex());
    QZAPI::CQZCallControl::Release();
    OnReleased();
    return 1;
}

int32_t CQZSIPAPICC::OnRemoteRelease() {
    QZAPI::CMutexLock lock(GetChannelMutex());
    StopStateTimer();
    if (m_bMediaRunning) EndRTPSession();
    m_nByeAfterAckConnection = 0;
    if (!m_pIncomingMsg) return 1;
    const sip_msg& request = *m_pIncomingMsg;
    const InviteFields& f = IncomingFields();
    const bool cancel = request.IsCancel();
    if (cancel && (m_nSIPState == QZ_SIPCC_TRYING_SENT || m_nSIPState == QZ_SIPCC_RINGING_SENT)) {
        // The 487 answers the INVITE, the 200 the CANCEL; the stack gives
        // each its own request's CSeq.
        SetSIPState(QZ_SIPCC_CANCELLED);
        SendSIPResponse(request, 487, "Request Terminated", f.via, f.callId, f.to, f.from,
                        m_szContact, false, QZ_SDP_SENDRECV);
        SendSIPResponse(request, 200, "OK", f.via, f.callId, f.to, f.from, m_szContact, false,
                        QZ_SDP_SENDRECV);
    } else {
        SetSIPState(QZ_SIPCC_RELEASED);
        SendSIPResponse(request, 200, "OK", f.via, f.callId, f.to, f.from, m_szContact, false,
                        QZ_SDP_SENDRECV);
    }
    WriteLog(QZAPI::QZ_LOG_DETAIL, "Call terminated!");
    return 1;
}

int32_t CQZSIPAPICC::OnReleased() {
    QZAPI::CMutexLock lock(GetChannelMutex());
    const int32_t causeCode = GetIdleCauseCode();
    const std::string causeText = GetIdleCauseText();
    ResetCallInfo();
    QZAPI::CQZCallControl::OnReleased();
    FollowUpTransfer(causeCode, causeText);
    return 1;
}

} // namespace QZSIPAPI
