// DTMF of a call: the RFC 2833 records the DTMF control queues for the
// send path, and SIP INFO digits in both directions (RFC 2976 with an
// application/dtmf-relay body).
#include <string>
#include <utility>
#include <vector>

#include "sip/CQZSIPAPICC.h"
#include "sip/CQZSIPDTMFControl.h"
#include "sipstack/CQZSIPGroup.h"
#include "sipstack/sip_msg.h"
#include "telephony/CQZChannel.h"

namespace QZSIPAPI {

// True means the records were posted to the media side, not that they have been sent. Nothing is
// posted while media is stopped or the audio direction doesn't let us send.
bool CQZSIPAPICC::QueueRfc2833DTMF(const std::vector<RTPDTMFPacket>& records) {
    QZAPI::CMutexLock lock(GetChannelMutex());
    const bool sending =
        m_nAudioDirection == QZ_SDP_SENDRECV || m_nAudioDirection == QZ_SDP_SENDONLY;
    if (!m_bMediaRunning || !sending) return false;
    // One command for the string, so the tick queues all of it or none.
    QZSIPMediaCommand command;
    command.kind = QZSIPMediaCommand::Kind::SendTelephoneEvents;
    // Each record is copied into the command, which owns its packets, so the caller's vector need
    // not outlive this call.
    for (const RTPDTMFPacket& record : records)
        command.packets.push_back(std::make_unique<RTPDTMFPacket>(record));
    PostMediaCommand(std::move(command));
    return true;
}

// Returns 1 when the INFO was sent and 0 otherwise, also when no Request-URI can be built from the
// remote contact.
int32_t CQZSIPAPICC::SendSIPInfoDTMF(char digit, int32_t durationMs) {
    QZAPI::CMutexLock lock(GetChannelMutex());
    std::string local;
    std::string remote;
    GetDialogParties(local, remote);
    std::string uri;
    if (!BuildRequestURI(m_szRemoteContact, uri)) return 0;
    // SendSIPRequest adds these pairs to the message as they are: digit '5' for 160 ms gives the
    // signal "5" and the duration "160".
    const std::vector<std::pair<uint32_t, std::string>> body = {
        {QZ_IE_DTMF_RELAY_SIGNAL, std::string(1, digit)},
        {QZ_IE_DTMF_RELAY_DURATION, std::to_string(durationMs)},
    };
    const bool sent = SendSIPRequest("INFO", local, remote, uri, m_szContact, false,
                                     QZ_SDP_SENDRECV, nullptr, 0, &body)
                          .ok();
    if (!sent) WriteLog(QZAPI::QZ_LOG_ERROR, "Failed to send a DTMF INFO request");
    return sent ? 1 : 0;
}

// Returns 1 only when the digit reached the DTMF control. An INFO that lacks the signal or the
// duration gives 0 and changes nothing.
int32_t CQZSIPAPICC::OnInfo(CQZSIPGroup* /*group*/) {
    QZAPI::CMutexLock lock(GetChannelMutex());
    if (!m_pIncomingMsg) return 0;
    const sip_msg& info = *m_pIncomingMsg;
    if (!info.HasIEValue(QZ_IE_DTMF_RELAY_SIGNAL, 0) ||
        !info.HasIEValue(QZ_IE_DTMF_RELAY_DURATION, 0)) {
        return 0;
    }
    QZAPI::CQZChannel* channel = GetOwnerChannel();
    // The channel may have no DTMF control or one of another type; both give null here.
    auto* dtmf = channel != nullptr ? dynamic_cast<CQZSIPDTMFControl*>(channel->GetDTMFControl())
                                    : nullptr;
    if (dtmf == nullptr) return 0;
    // The message hands out views, which need not end in a zero, while OnInfoDTMF takes C strings;
    // the copies supply the terminator.
    const std::string signal(info.IEValue(QZ_IE_DTMF_RELAY_SIGNAL));
    const std::string duration(info.IEValue(QZ_IE_DTMF_RELAY_DURATION));
    dtmf->OnInfoDTMF(signal.c_str(), duration.c_str());
    return 1;
}

} // namespace QZSIPAPI
