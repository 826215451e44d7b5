// Sending digit strings: tones into the channel's output, RFC 2833 events
// into the call's send queue, or one SIP INFO per digit spaced by a timer.
#include <cstring>
#include <vector>

#include "base/CTimerThread.h"
#include "base/config.h"
#include "base/log.h"
#include "media/codec/QZMediaFormat.h"
#include "media/dsp/audio_frame.h"
#include "sip/CQZSIPDTMFControl.h"

namespace QZSIPAPI {

namespace {

// One setting overrides the key length of both the in-band tones and the RFC 2833 events; without
// a usable value each keeps its own default below.
constexpr const char* kKeyDurationKey = "qzsrv.sip.dtmf.key.duration";
constexpr int32_t kInbandKeyMs = 160;
constexpr int32_t kRfc2833KeyMs = 120;
constexpr int32_t kMaxKeyMs = 10000;
constexpr uint16_t kFirstSequence = 10;
constexpr uint32_t kFirstTimestamp = 1600;

// Zero, a negative value or anything above kMaxKeyMs yields the fallback: 10000 is accepted, while
// 10001 gives 160 ms for in-band tones and 120 ms for events.
int32_t KeyDurationMs(int32_t fallback) {
    const int32_t ms = QZAPI::GetConfigInt(kKeyDurationKey, fallback);
    return ms > 0 && ms <= kMaxKeyMs ? ms : fallback;
}

} // namespace

bool CQZSIPDTMFControl::SendDTMFString(const char* digits) {
    if (digits == nullptr || *digits == '\0' || !HasCall()) return false;
    switch (DTMFMethod()) {
    case 0: return SendInbandDTMF(digits);
    case 1: return SendInfoDTMF(digits);
    case 2: return SendRfc2833DTMF(digits);
    // A negative payload type means the call negotiated no telephone-event, so tones in the audio
    // are the way left to reach the far end.
    case 3:
        return TelephoneEventPayload() < 0 ? SendInbandDTMF(digits) : SendRfc2833DTMF(digits);
    default: return false;
    }
}

bool CQZSIPDTMFControl::SendInbandDTMF(const char* digits) {
    QZAPI::CMutexLock lock(GetChannelMutex());
    if (digits == nullptr || !HasCall()) return false;
    const int32_t keyMs = KeyDurationMs(kInbandKeyMs);
    const int32_t length = static_cast<int32_t>(std::strlen(digits));
    const int32_t frameMs = FrameMs();
    const std::unique_ptr<QZAPI::QZ_DTMF_Processor> generator =
        QZAPI::QZ_DTMF_Create(8000, 16, frameMs * 8);
    if (!generator) return false;
    // At 8000 Hz and 16 bits a millisecond takes 16 bytes. The extra key slot is headroom: "12" at
    // 160 ms needs 2 * 200 * 16 = 6400 bytes and gets 9600.
    std::vector<uint8_t> tones(static_cast<size_t>(length + 1) * (keyMs + kInbandGapMs) * 16);
    const size_t rendered = QZAPI::QZ_DTMF_Gen_String_Tone(generator.get(), tones.data(),
                                                           tones.size(), digits, keyMs,
                                                           kInbandGapMs);
    if (rendered == 0) {
        QZAPI::WriteLog(QZAPI::QZ_LOG_DETAIL,
                        "Didn't pass enougth buffer size to QZ_DTMF_Gen_String_Tone!");
        return false;
    }
    // Our tones are the only output until they are over; played files and
    // routed audio are dropped meanwhile and go on afterwards.
    SelectSource(false, true);
    // Marks the output as ours, so that whichever of the end timer and StopSending comes first
    // gives it back and the other leaves it alone.
    m_bInbandHeld = true;
    if (m_pInbandEndTimer != nullptr) {
        // Runs once, one key slot longer than the string: "12" at 160 ms takes 400 ms and the
        // output is released after 600 ms, so the last tone is not cut off.
        QZAPI::QZ_TIMER_Start(m_pInbandEndTimer,
                              static_cast<uint32_t>((keyMs + kInbandGapMs) * (length + 1)), 1);
    }
    const size_t frameBytes = static_cast<size_t>(frameMs) * 16;
    const int32_t format = ServerAudioFormat();
    std::vector<uint8_t> converted(frameBytes * 2);
    uint16_t sequence = kFirstSequence;
    uint32_t timestamp = kFirstTimestamp;
    // Only whole frames are written; a remainder shorter than one frame is left out.
    for (size_t at = 0; at + frameBytes <= rendered; at += frameBytes) {
        const size_t n = QZAPI::ConvertAudioFrame(QZAPI::QZ_AUDIO_LINEAR16, tones.data() + at,
                                                  frameBytes, format, converted.data(),
                                                  converted.size());
        WriteOutput(sequence++, timestamp, converted.data(), static_cast<int32_t>(n));
        // The timestamp counts 8 kHz samples, so a 20 ms frame moves it by 160, from 1600 to 1760.
        timestamp += static_cast<uint32_t>(frameMs) * 8;
    }
    return true;
}

void CQZSIPDTMFControl::OnInbandEndTimer(void* context, int32_t, uint32_t) {
    auto* self = static_cast<CQZSIPDTMFControl*>(context);
    QZAPI::CMutexLock lock(self->GetChannelMutex());
    // StopSending may have released the output while this callback waited for the mutex; selecting
    // the source again would then override a later choice.
    if (!self->m_bInbandHeld) return;
    self->m_bInbandHeld = false;
    self->SelectSource(false, false);
}

void CQZSIPDTMFControl::StopSending() {
    QZAPI::CMutexLock lock(GetChannelMutex());
    for (QZAPI::qz_timer_entry* timer : {m_pInbandEndTimer, m_pInfoTimer})
        if (timer != nullptr) QZAPI::QZ_TIMER_Stop(timer);
    if (m_bInbandHeld) SelectSource(false, false);
    m_bInbandHeld = false;
    // An INFO callback already waiting for the mutex finds the queue empty and returns without
    // starting its timer again.
    m_PendingInfo.clear();
    m_bInfoSpacing = false;
}

bool CQZSIPDTMFControl::SendRfc2833DTMF(const char* digits) {
    if (digits == nullptr || !HasCall()) return false;
    const int32_t keyMs = KeyDurationMs(kRfc2833KeyMs);
    const int32_t frameMs = FrameMs();
    const int32_t payloadType = TelephoneEventPayload();
    std::vector<RTPDTMFPacket> records;
    for (const char* p = digits; *p != '\0'; ++p) {
        // Without a negotiated payload type, which method 2 does not check for, the events go out
        // as type 101.
        const std::vector<RTPDTMFPacket> digit =
            BuildRfc2833Digit(*p, keyMs, frameMs, payloadType >= 0 ? payloadType : 101);
        records.insert(records.end(), digit.begin(), digit.end());
    }
    // All of the string or none of it, so no half string goes out.
    return QueueRfc2833Packets(records);
}

// The first digit goes at once and the timer sends the rest. For "123" they leave at 0, 500 and
// 1000 ms, and the tick at 1500 ms finds nothing and ends the spacing.
bool CQZSIPDTMFControl::SendInfoDTMF(const char* digits) {
    QZAPI::CMutexLock lock(GetChannelMutex());
    if (digits == nullptr || GetOwnerChannel() == nullptr || !HasCall()) return false;
    m_PendingInfo.append(digits);
    if (m_bInfoSpacing) return true;  // the timer spaces the earlier digits
    if (!SendNextInfoDigit()) return false;
    // The loop below ends even when a send fails, because SendNextInfoDigit either removes one
    // character or clears the queue.
    if (m_pInfoTimer == nullptr) {
        // No timer thread: nothing can space them, so they go at once.
        while (!m_PendingInfo.empty()) SendNextInfoDigit();
        return true;
    }
    m_bInfoSpacing = true;
    QZAPI::QZ_TIMER_Start(m_pInfoTimer, kInfoSpacingMs, 1);
    return true;
}

void CQZSIPDTMFControl::OnInfoTimer(void* context, int32_t, uint32_t) {
    auto* self = static_cast<CQZSIPDTMFControl*>(context);
    QZAPI::CMutexLock lock(self->GetChannelMutex());
    // Spacing ends one full interval after the last digit, not with it, so a string that arrives
    // in between is queued and still keeps its distance.
    if (self->m_PendingInfo.empty()) {
        self->m_bInfoSpacing = false;
        return;
    }
    self->SendNextInfoDigit();
    QZAPI::QZ_TIMER_Start(self->m_pInfoTimer, kInfoSpacingMs, 1);
}

bool CQZSIPDTMFControl::SendNextInfoDigit() {
    if (m_PendingInfo.empty()) return true;
    const char digit = m_PendingInfo.front();
    // The digit leaves the queue before it is sent, which is why the log line below adds one to
    // the number dropped.
    m_PendingInfo.erase(0, 1);
    // A character that is no key is a pause of one slot.
    if (Rfc2833EventCode(digit) < 0 || SendInfoDigit(digit, kInfoDurationMs)) return true;
    QZAPI::WriteLog(QZAPI::QZ_LOG_ERROR, "DTMF INFO for channel %d not sent; %zu digits dropped",
                    GetChannelNumber(), m_PendingInfo.size() + 1);
    m_PendingInfo.clear();
    return false;
}

} // namespace QZSIPAPI
