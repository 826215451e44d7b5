// The check, on every frame tick, that the peer of an established call is
// still there: after a quiet period without RTP it is asked with an
// in-dialog OPTIONS; the stack ends the call when that goes unanswered.
// The tick only counts; the server thread sends.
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

// On the media side, right after the tick's read.
void CQZSIPAPICC::CheckPeerAlive() {
    const uint32_t now = qzplat::tick_now();
    QZPeerLiveness& liveness = m_Media.m_PeerLiveness;
    if (GetStatus() != QZAPI::QZ_CALL_CONNECTED || !MayProbe(m_nSIPState)) {
        liveness.Stop();
        return;
    }
    if (m_Media.m_nReadCount > 0) {
        liveness.Heard(now);
        return;
    }
    if (!liveness.ProbeDue(now)) return;
    QZSIPMediaReport report;
    report.kind = QZSIPMediaReport::Kind::PeerQuiet;
    PostMediaReport(std::move(report));
}

void CQZSIPAPICC::AskQuietPeer() {
    QZAPI::CMutexLock lock(GetChannelMutex());
    // The call may have ended or moved on since the tick counted.
    if (GetStatus() != QZAPI::QZ_CALL_CONNECTED || !MayProbe(m_nSIPState)) return;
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
