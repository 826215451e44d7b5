// Hold and retrieve by re-INVITE (RFC 3264 section 8.4): a sendonly offer
// holds the peer, a sendrecv offer takes the call back. The answers are
// handled by the event handler (held, back to connected, or refused).
#include "sip/CQZSIPAPICC.h"

namespace QZSIPAPI {

int32_t CQZSIPAPICC::HoldCall() {
    QZAPI::CMutexLock lock(GetChannelMutex());
    const int32_t state = m_nSIPState;
    const bool retrying = m_nAuthKind != QZ_AUTH_NONE;
    const bool hold = state == QZ_SIPCC_CONNECTED || (state == QZ_SIPCC_HOLD_SENT && retrying);
    const bool unhold = state == QZ_SIPCC_HELD || (state == QZ_SIPCC_UNHOLD_SENT && retrying);
    if (!hold && !unhold) {
        WriteLog(QZAPI::QZ_LOG_ERROR, "Cannot hold a call at this status.  ID:%d",
                 GetConnectionId());
        return 0;
    }
    const int32_t direction = hold ? QZ_SDP_SENDONLY : QZ_SDP_SENDRECV;
    if (!SendInDialog("INVITE", {}, true, direction).ok()) {
        WriteLog(QZAPI::QZ_LOG_ERROR,
                 hold ? "Error: Failed to send re-invite to hold a call, connection ID is %d"
                      : "Error: Failed to send re-invite to release a holded call, connection "
                        "ID is %d",
                 GetConnectionId());
        return 0;
    }
    SetSIPState(hold ? QZ_SIPCC_HOLD_SENT : QZ_SIPCC_UNHOLD_SENT);
    WriteLog(QZAPI::QZ_LOG_DETAIL,
             hold ? "Sent re-invite to hold call.  ID:%d ..."
                  : "Sent re-invite to release a holded call.  ID:%d ...",
             GetConnectionId());
    return 1;
}

} // namespace QZSIPAPI
