// The check, on every frame tick, that the peer of an established call is
// still there: after a quiet period without RTP it is asked with an
// in-dialog OPTIONS; the stack ends the call when that goes unanswered.
#include <string>

#include "platform/tick.h"
#include "sip/CQZSIPAPICC.h"
#include "telephony/qz_call_status.h"

namespace QZSIPAPI {

namespace {

// States in which the dialog has no request of ours outstanding, so a
// probe takes nobody's place.
bool MayProbe(int32_t state) {
    return state == QZ_SIPCC_CONNECTED || state == QZ_SIPCC_HELD || state == QZ_SIPCC_REMOTE_HELD;
}

} // namespace

// Under the channel mutex, right after the tick's read.
void CQZSIPAPICC::CheckPeerAlive() {
    if (QZAPI::CMutex* channelMutex = GetChannelMutex()) QZ_ASSERT_HELD(*channelMutex);
    const uint32_t now = qzplat::tick_now();
    if (GetStatus() != QZAPI::QZ_CALL_CONNECTED || !MayProbe(m_nSIPState)) {
        m_PeerLiveness.Stop();
        return;
    }
    if (m_nReadCount > 0) {
        m_PeerLiveness.Heard(now);
        return;
    }
    if (!m_PeerLiveness.ProbeDue(now)) return;
    std::string local;
    std::string remote;
    GetDialogParties(local, remote);
    std::string uri;
    BuildRequestURI(m_szRemoteContact, uri);
    WriteLog(QZAPI::QZ_LOG_WARNING, "No RTP from the peer for %u ms: asking it with OPTIONS",
             QZPeerLiveness::kQuietMs);
    if (!SendSIPRequest("OPTIONS", local, remote, uri, m_szContact, false, QZ_SDP_SENDRECV,
                        nullptr, 0)
             .ok())
        WriteLog(QZAPI::QZ_LOG_ERROR, "Error: Failed to ask the peer, connection ID is %d",
                 GetConnectionId());
}

} // namespace QZSIPAPI
