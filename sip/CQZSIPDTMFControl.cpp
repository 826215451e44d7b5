#include "sip/CQZSIPDTMFControl.h"

#include "platform/tick.h"
#include "sip/CQZSIPAudioControl.h"
#include "sip/CQZSIPServer.h"
#include "telephony/CQZChannel.h"

namespace QZSIPAPI {

namespace {

constexpr int32_t kMethodRfc2833 = 2;
constexpr int32_t kMethodAuto = 3;
constexpr uint8_t kEndBit = 0x80;
constexpr char kEventChars[] = "0123456789*#ABCDX";

} // namespace

int32_t CQZSIPDTMFControl::DTMFMethod() const {
    QZAPI::CQZChannel* channel = GetOwnerChannel();
    auto* server = channel != nullptr ? dynamic_cast<CQZSIPServer*>(channel->GetServer()) : nullptr;
    return server != nullptr ? server->GetSettings().dtmfMethod : kMethodAuto;
}

void CQZSIPDTMFControl::ResetEvent() {
    m_cEvent = 0;
    m_nDuration = 0;
}

bool CQZSIPDTMFControl::OnStart() {
    QZAPI::CQZChannel* channel = GetOwnerChannel();
    if (channel == nullptr || channel->GetCallControl() == nullptr) return false;
    m_bDetecting = true;
    ResetEvent();
    return true;
}

bool CQZSIPDTMFControl::OnStop() {
    m_bDetecting = false;
    ResetEvent();
    return true;
}

void CQZSIPDTMFControl::OnDone(int32_t reason, const char* digits) {
    QZAPI::CQZDTMFControl::OnDone(reason, digits);
    QZAPI::CQZChannel* channel = GetOwnerChannel();
    auto* audio =
        channel != nullptr ? dynamic_cast<CQZSIPAudioControl*>(channel->GetAudioControl()) : nullptr;
    if (audio != nullptr) audio->OnDTMFCollectDone(reason, digits);
}

void CQZSIPDTMFControl::OnRfc2833Packet(const uint8_t* payload, int32_t length, uint16_t sequence,
                                        uint32_t timestamp, bool /*marker*/) {
    if (payload == nullptr || length < 4 || !m_bDetecting) return;
    const int32_t method = DTMFMethod();
    if (method != kMethodRfc2833 && method != kMethodAuto) return;
    const uint8_t event = payload[0];
    if (event > 16) {
        WriteLog(QZAPI::QZ_LOG_DETAIL, "Ignoring RTP 2833 Event: %08x. Not a DTMF Digit.\n", event);
        return;
    }
    const char key = kEventChars[event];
    const bool end = (payload[1] & kEndBit) != 0;
    const uint32_t duration = (static_cast<uint32_t>(payload[2]) << 8) | payload[3];
    if ((m_cEvent != 0 && key != m_cEvent) || (m_cEvent == 0 && !end)) {
        m_nSequence = sequence;
        m_nTimestamp = timestamp;
        m_nDuration = duration;
        m_cEvent = key;
        m_nStartTick = qzplat::tick_now();
        OnKeyDown(key, m_nStartTick);
        return;
    }
    if (end) {
        // Repeated end packets of the same event carry no news.
        if (sequence == m_nSequence) return;
        m_nSequence = sequence;
        if (m_cEvent != 0) {
            const char ended = m_cEvent;
            ResetEvent();
            // Duration in timestamp units of 8000 Hz: 8 per ms.
            OnKeyUp(ended, m_nStartTick + duration / 8);
        }
        return;
    }
    m_nSequence = sequence;
    m_nTimestamp = timestamp;
}

} // namespace QZSIPAPI
