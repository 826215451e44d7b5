// The one-shot state timer of a call: it ends a call that waits too long
// for an answer. It runs on the channel DSP's timer list (span thread).
//
// The expiry acts on the call like the server thread does, so it takes the
// server mutex and then the channel mutex; it only tries them, and when one
// is busy it fires again shortly, so the span thread never blocks on SIP
// work. An expiry that finds the timer stopped, or the SIP state changed
// since it was armed, lost a race with the answer it waited for and does
// nothing.
#include "sip/CQZSIPAPICC.h"
#include "telephony/CQZServer.h"
#include "telephony/ChannelPairLock.h"

namespace QZSIPAPI {

namespace {

// How soon an expiry that found a lock busy tries again.
constexpr int32_t kRetryMs = 5;

} // namespace

void CQZSIPAPICC::StartStateTimer(int32_t ms) {
    m_bStateTimerArmed = true;
    m_nStateTimerState = m_nSIPState;
    m_nStateTimerMs = ms;
    StartTimer(ms);
}

void CQZSIPAPICC::StopStateTimer() {
    m_bStateTimerArmed = false;
    StopTimer();
}

void CQZSIPAPICC::OnAppTimer() {
    QZAPI::CQZServer* server = QZAPI::GetServer();
    QZAPI::CMutexTryLock serverLock(server != nullptr ? &server->GetServerMutex() : nullptr);
    if (!serverLock.held()) {
        StartTimer(kRetryMs);
        return;
    }
    QZAPI::CMutexTryLock channelLock(GetChannelMutex());
    if (!channelLock.held()) {
        StartTimer(kRetryMs);
        return;
    }
    if (!m_bStateTimerArmed || m_nStateTimerState != m_nSIPState) return;
    m_bStateTimerArmed = false;
    OnStateTimeout();
}

void CQZSIPAPICC::OnStateTimeout() {
    switch (m_nSIPState) {
    case QZ_SIPCC_OK_SENT:
        WriteLog(QZAPI::QZ_LOG_ERROR, "Disconnect call because of no ACK response!");
        DisconnectByState();
        break;
    case QZ_SIPCC_RECEIVED_TRYING:
        WriteLog(QZAPI::QZ_LOG_ERROR, "Disconnect call because of RECEIVED_TRYING timeout!");
        DisconnectByState();
        break;
    case QZ_SIPCC_RECEIVED_RINGING:
        WriteLog(QZAPI::QZ_LOG_ERROR, "Disconnect call because of RECEIVED_RINGING timeout!");
        DisconnectByState();
        break;
    case QZ_SIPCC_RECEIVED_SESSION_PROGRESS:
        WriteLog(QZAPI::QZ_LOG_ERROR,
                 "Disconnect call because of RECEIVED_SESSION_PROGRESS timeout!");
        DisconnectByState();
        break;
    case QZ_SIPCC_REFER_SENT:
        if (m_pDestTransferChanCC != nullptr) {
            WriteLog(QZAPI::QZ_LOG_ERROR,
                     "Attended transfer -> sent REFER, but trying expired. So disconnect the "
                     "dest channel, and keep this call");
            CQZSIPAPICC* partner = m_pDestTransferChanCC;
            m_pDestTransferChanCC = nullptr;
            QZAPI::ChannelPairLock partnerLock(GetOwnerChannel(), partner->GetOwnerChannel());
            partner->SetSIPState(QZ_SIPCC_CONNECTED);
            partner->DisconnectByState();
        } else {
            // No final NOTIFY came: the transfer is given up, the call
            // stays with us.
            WriteLog(QZAPI::QZ_LOG_ERROR,
                     "Blind transfer -> sent REFER, but no final NOTIFY came. Keep this call");
        }
        SetSIPState(QZ_SIPCC_CONNECTED);
        break;
    case QZ_SIPCC_NOTIFY_OK:
        WriteLog(QZAPI::QZ_LOG_ERROR,
                 "Received Notify OK, but remote didn't disconnect in 3 seconds!");
        DisconnectByState();
        break;
    default: break;
    }
}

} // namespace QZSIPAPI
