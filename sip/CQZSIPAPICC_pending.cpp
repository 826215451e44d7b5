// Operations of the SIP call control whose roads are built in their own
// files: incoming calls, hold and transfer, ending calls and call media.
// Until then each answers the neutral value of the base, and the ending
// road does the least an outgoing call needs: a BYE for a call that is up,
// a CANCEL for one that rings, and the reset once it is answered. The
// media road starts no RTP session yet; a call connects without audio.
// Each definition here goes when its road's file defines it.
#include <string>

#include "sip/CQZSIPAPICC.h"
#include "sipstack/CQZSIPGroup.h"
#include "sipstack/sip_msg.h"

namespace QZSIPAPI {

// ---- incoming calls ----
int32_t CQZSIPAPICC::OnOffered(const char* caller, const char* callee) {
    return QZAPI::CQZCallControl::OnOffered(caller, callee);
}
int32_t CQZSIPAPICC::SendSessionProgress(const char* /*file*/) { return 0; }
int32_t CQZSIPAPICC::OnAlerting() { return 0; }
int32_t CQZSIPAPICC::Accept() { return 0; }
int32_t CQZSIPAPICC::Ring() { return 0; }
int32_t CQZSIPAPICC::Answer() { return 0; }
int32_t CQZSIPAPICC::OnConnAck() { return QZAPI::CQZCallControl::OnConnAck(); }

// ---- hold, transfer, redirect, INFO ----
int32_t CQZSIPAPICC::HoldCall() { return 0; }
int32_t CQZSIPAPICC::TransferCall(const char* /*target*/, int32_t /*channel*/) { return 0; }
int32_t CQZSIPAPICC::RedirectCall(const char* /*target*/, const char* /*codeText*/,
                                  const char* /*text*/) {
    return 0;
}
int32_t CQZSIPAPICC::OnRefer(CQZSIPGroup* /*group*/) { return 0; }
int32_t CQZSIPAPICC::OnReInvite(CQZSIPGroup* /*group*/) { return 0; }
int32_t CQZSIPAPICC::OnInfo(CQZSIPGroup* /*group*/) { return 0; }
int32_t CQZSIPAPICC::OnReferNotify(CQZSIPGroup* /*group*/) { return 0; }
int32_t CQZSIPAPICC::SendReferNotifyDone(CQZSIPGroup* /*group*/, int32_t /*mode*/) { return 0; }
int32_t CQZSIPAPICC::SendSIPRefer(CQZSIPGroup* /*group*/, const char* /*target*/,
                                  CQZSIPAPICC* /*partner*/) {
    return 0;
}
int32_t CQZSIPAPICC::SendSIPNotify(CQZSIPGroup* /*group*/, const char* /*event*/,
                                   const char* /*state*/, const char* /*version*/,
                                   const char* /*code*/, const char* /*reason*/) {
    return 0;
}

// A redirected call on this channel, once the old call is over.
int32_t CQZSIPAPICC::MakeReferredCall() {
    QZAPI::CMutexLock lock(GetChannelMutex());
    if (m_szTransferTarget.empty() || IsAutoTransferCall() == 0) {
        m_szTransferTarget.clear();
        m_szTransferFrom.clear();
        return 0;
    }
    const std::string from = m_szTransferFrom;
    const std::string target = m_szTransferTarget;
    m_szTransferTarget.clear();
    m_szTransferFrom.clear();
    m_bPlacingRedirect = true;
    const int32_t placed = MakeCall(from.c_str(), target.c_str());
    m_bPlacingRedirect = false;
    return placed;
}

// ---- ending calls ----
int32_t CQZSIPAPICC::Disconnect() {
    QZAPI::CMutexLock lock(GetChannelMutex());
    return DisconnectByState();
}

int32_t CQZSIPAPICC::DisconnectByState() {
    StopStateTimer();
    if (IsRTPSessionStarted()) StopRTPSession();
    switch (m_nSIPState) {
    case QZ_SIPCC_CONNECTED:
    case QZ_SIPCC_HOLD_SENT:
    case QZ_SIPCC_HOLD_RECEIVED:
    case QZ_SIPCC_HELD:
    case QZ_SIPCC_REMOTE_HELD:
    case QZ_SIPCC_UNHOLD_SENT:
    case QZ_SIPCC_UNHOLD_RECEIVED:
    case QZ_SIPCC_NOTIFY_SENT:
    case QZ_SIPCC_NOTIFY_OK:
    case QZ_SIPCC_FINAL_NOTIFY_SENT: return SendBye(GetSIPGroup());
    case QZ_SIPCC_RECEIVED_TRYING:
    case QZ_SIPCC_RECEIVED_RINGING:
    case QZ_SIPCC_RECEIVED_SESSION_PROGRESS:
        if (SendCancel() != 0) return 0;
        SetSIPState(QZ_SIPCC_CANCEL_SENT);
        SetStatus(QZAPI::QZ_CALL_DISCONNECTING);
        return 1;
    case QZ_SIPCC_INVITE_SENT: SendBye(GetSIPGroup()); ResetCallInfo(); return 1;
    default: return 0;
    }
}

int32_t CQZSIPAPICC::SendBye(CQZSIPGroup* /*group*/) {
    QZAPI::CMutexLock lock(GetChannelMutex());
    std::string local, remote, uri;
    GetDialogParties(local, remote);
    BuildRequestURI(m_szRemoteContact, uri);
    if (!SendSIPRequest("BYE", local, remote, uri, m_szContact, false, QZ_SDP_SENDRECV, nullptr, 0)
             .ok()) {
        WriteLog(QZAPI::QZ_LOG_ERROR, "Error: Failed to disconnect a call, connection ID is %d",
                 GetConnectionId());
        ResetCallInfo();
        return 0;
    }
    SetSIPState(QZ_SIPCC_BYE_SENT);
    SetStatus(QZAPI::QZ_CALL_DISCONNECTING);
    WriteLog(QZAPI::QZ_LOG_DETAIL, "Disconnecting from %s   ID:%d ...",
             m_RemoteAddr.sip_address.c_str(), GetConnectionId());
    return 1;
}

int32_t CQZSIPAPICC::SendCancel() {
    std::string local, remote, uri;
    GetDialogParties(local, remote);
    BuildRequestURI(m_sCallee, uri);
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

int32_t CQZSIPAPICC::OnDisconnected() {
    QZAPI::CMutexLock lock(GetChannelMutex());
    if (IsRTPSessionStarted()) StopRTPSession();
    ResetCallInfo();
    QZAPI::CQZCallControl::OnDisconnected();
    MakeReferredCall();
    return 1;
}

int32_t CQZSIPAPICC::Release() { return QZAPI::CQZCallControl::Release(); }
int32_t CQZSIPAPICC::OnRemoteRelease() { return 1; }
int32_t CQZSIPAPICC::OnReleased() {
    QZAPI::CMutexLock lock(GetChannelMutex());
    ResetCallInfo();
    QZAPI::CQZCallControl::OnReleased();
    MakeReferredCall();
    return 1;
}

// ---- call media ----
int32_t CQZSIPAPICC::StartRTPSession() { return 1; }
int32_t CQZSIPAPICC::StopRTPSession() { return 1; }
int32_t CQZSIPAPICC::IsRTPSessionStarted() { return 0; }

} // namespace QZSIPAPI
