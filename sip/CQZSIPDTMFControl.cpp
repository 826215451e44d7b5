/*
 * Collects the DTMF digits of a SIP call from inband tones, RTP telephone events or SIP INFO, and
 * turns them into key events that Report hands to OnKeyDown and OnKeyUp. Without a route, the
 * configured method decides which source counts; on a routed channel, telephone events and INFO
 * digits are taken whatever the method. Keys routed through the DSP are queued and sent to the
 * partner from a timer. The end of a collection is passed to the audio control, which may stop its
 * play or record.
 */
#include "sip/CQZSIPDTMFControl.h"

#include "base/CTimerThread.h"
#include "base/log.h"
#include "media/dsp/CQZDSP.h"
#include "media/dsp/audio_frame.h"
#include "platform/tick.h"
#include "sip/CQZSIPAPICC.h"
#include "sip/CQZSIPAudioControl.h"
#include "sip/CQZSIPServer.h"
#include "telephony/CQZChannel.h"

namespace QZSIPAPI {

namespace {

constexpr int32_t kMethodInband = 0;
constexpr int32_t kMethodInfo = 1;
constexpr int32_t kSampleRate = 8000;
constexpr int32_t kSampleBits = 16;
constexpr int32_t kDefaultFrameMs = 20;
constexpr int32_t kMaxFrameMs = 120;

bool TakesTelephoneEvents(int32_t method) { return method == 2 || method == 3; }

} // namespace

CQZSIPDTMFControl::CQZSIPDTMFControl() {
    m_pInbandEndTimer = QZAPI::QZ_TIMER_Create(0, &CQZSIPDTMFControl::OnInbandEndTimer, this);
    m_pInfoTimer = QZAPI::QZ_TIMER_Create(0, &CQZSIPDTMFControl::OnInfoTimer, this);
    m_pForwardTimer = QZAPI::QZ_TIMER_Create(0, &CQZSIPDTMFControl::OnForwardTimer, this);
}

CQZSIPDTMFControl::~CQZSIPDTMFControl() {
    // Destroying waits for a callback in flight, which takes the channel
    // mutex: never under it.
    for (QZAPI::qz_timer_entry* timer : {m_pInbandEndTimer, m_pInfoTimer, m_pForwardTimer})
        if (timer != nullptr) QZAPI::QZ_TIMER_Destroy(timer);
}

// ---- the call ----

CQZSIPAPICC* CQZSIPDTMFControl::Call() const {
    QZAPI::CQZChannel* channel = GetOwnerChannel();
    return channel != nullptr ? dynamic_cast<CQZSIPAPICC*>(channel->GetCallControl()) : nullptr;
}

// Accepts any call control, while Call needs a CQZSIPAPICC. A collection can therefore start on a
// call through which Call-based sending fails.
bool CQZSIPDTMFControl::HasCall() const {
    QZAPI::CQZChannel* channel = GetOwnerChannel();
    return channel != nullptr && channel->GetCallControl() != nullptr;
}

// Without a CQZSIPServer behind the channel the method is 3, which takes telephone events.
int32_t CQZSIPDTMFControl::DTMFMethod() const {
    QZAPI::CQZChannel* channel = GetOwnerChannel();
    auto* server = channel != nullptr ? dynamic_cast<CQZSIPServer*>(channel->GetServer()) : nullptr;
    return server != nullptr ? server->GetSettings().dtmfMethod : 3;
}

int32_t CQZSIPDTMFControl::TelephoneEventPayload() const {
    const CQZSIPAPICC* call = Call();
    return call != nullptr ? call->GetDTMFPayload() : -1;
}

// Periods from 1 to 120 ms are used as they are; others fall back to 20. So 30 stays 30, while 0
// and 200 both give 20.
int32_t CQZSIPDTMFControl::FrameMs() {
    QZAPI::CQZDSP* dsp = GetDSP();
    const int32_t period = dsp != nullptr ? dsp->GetPeriod() : 0;
    return period > 0 && period <= kMaxFrameMs ? period : kDefaultFrameMs;
}

int32_t CQZSIPDTMFControl::ServerAudioFormat() {
    QZAPI::CQZDSP* dsp = GetDSP();
    return dsp != nullptr ? dsp->GetAudioFormat() : QZAPI::QZ_AUDIO_LINEAR16;
}

bool CQZSIPDTMFControl::QueueRfc2833Packets(const std::vector<RTPDTMFPacket>& records) {
    CQZSIPAPICC* call = Call();
    return call != nullptr && call->QueueRfc2833DTMF(records);
}

bool CQZSIPDTMFControl::SendInfoDigit(char digit, int32_t durationMs) {
    CQZSIPAPICC* call = Call();
    return call != nullptr && call->SendSIPInfoDTMF(digit, durationMs) == 1;
}

uint32_t CQZSIPDTMFControl::Now() const { return qzplat::tick_now(); }

// The RTP bridge is tested first and wins over a channel connection. A connection without a
// partner channel counts as no route.
CQZSIPDTMFControl::Route CQZSIPDTMFControl::CurrentRoute() const {
    QZAPI::CQZChannel* channel = GetOwnerChannel();
    if (channel == nullptr) return Route::None;
    if (channel->GetRTPBridge() != nullptr) return Route::ThroughRelay;
    const bool connected = channel->IsDuplexConnected() || channel->IsHalfConnected();
    return connected && channel->GetPartnerChannel() != nullptr ? Route::ThroughDSP : Route::None;
}

// ---- collection ----

bool CQZSIPDTMFControl::OnStart() {
    QZAPI::CMutexLock lock(GetChannelMutex());
    if (GetOwnerChannel() == nullptr || !HasCall()) return false;
    // The detector's frame length is fixed here for the whole collection: 20 ms times 8 samples
    // per ms gives 160 samples. If creation fails, m_bDetecting stays false and the start is
    // refused.
    m_pDetector = QZAPI::QZ_DTMF_Create(kSampleRate, kSampleBits, FrameMs() * 8);
    m_Inband.Reset();
    m_bDetecting = m_pDetector != nullptr;
    return m_bDetecting;
}

// The mutex keeps the detector from being freed while DetectInband uses it. Frames still in the
// backlog are discarded later, when DetectInband finds m_bDetecting false.
bool CQZSIPDTMFControl::OnStop() {
    QZAPI::CMutexLock lock(GetChannelMutex());
    m_bDetecting = false;
    m_pDetector.reset();
    m_Inband.Reset();
    return true;
}

void CQZSIPDTMFControl::Report(const std::vector<DTMFKeyEvent>& events) {
    for (const DTMFKeyEvent& e : events) {
        if (e.down) {
            OnKeyDown(e.key, e.tick);
        } else {
            OnKeyUp(e.key, e.tick);
        }
    }
}

void CQZSIPDTMFControl::OnInputFrame(uint16_t sequence, uint32_t timestamp, const uint8_t* data,
                                     int32_t bytes) {
    // Not collecting, the frame is not ours: the channel mutex stays untaken.
    if (!m_bDetecting && m_InputBacklog.IsEmpty()) return;
    // Only tried: while signalling holds the channel, frames wait here and
    // the span thread goes on with the other media.
    QZAPI::CMutexTryLock lock(GetChannelMutex());
    if (!lock.held()) {
        m_InputBacklog.KeepFrame(sequence, timestamp, data, bytes);
        return;
    }
    // Kept frames go before the new one, because m_Inband follows tones from frame to frame and
    // needs them in order.
    m_InputBacklog.TakeFrames(
        [this](uint16_t, uint32_t, const uint8_t* kept, int32_t n) { DetectInband(kept, n); });
    DetectInband(data, bytes);
}

void CQZSIPDTMFControl::OnFrameTick(int32_t /*periodMs*/, uint8_t* /*buffer*/, int32_t /*bytes*/) {
    // Kept frames go on once the mutex is free, even when no new one comes.
    if (m_InputBacklog.IsEmpty()) return;
    QZAPI::CMutexTryLock lock(GetChannelMutex());
    if (!lock.held()) return;
    m_InputBacklog.TakeFrames(
        [this](uint16_t, uint32_t, const uint8_t* kept, int32_t n) { DetectInband(kept, n); });
}

// Called with the channel mutex held. The checks are repeated here because OnInputFrame reads
// m_bDetecting before locking, and kept frames may outlive their collection.
void CQZSIPDTMFControl::DetectInband(const uint8_t* data, int32_t bytes) {
    if (!m_bDetecting || !m_pDetector || DTMFMethod() != kMethodInband || data == nullptr ||
        bytes <= 0) {
        return;
    }
    // Two bytes per 16-bit sample: a detector of 160 samples needs 320 bytes. A 10 ms frame at
    // 8000 Hz converts to only 160 bytes and is skipped.
    const size_t need = static_cast<size_t>(m_pDetector->frameSamples) * 2;
    if (m_DetectBuffer.size() < need) m_DetectBuffer.resize(need);
    const size_t n = QZAPI::ConvertAudioFrame(ServerAudioFormat(), data, static_cast<size_t>(bytes),
                                              QZAPI::QZ_AUDIO_LINEAR16, m_DetectBuffer.data(), need);
    if (n < need) return;  // a frame of another length than the detector's
    const int32_t code =
        QZAPI::QZ_DTMF_Detect(m_pDetector.get(), reinterpret_cast<const int16_t*>(m_DetectBuffer.data()));
    Report(m_Inband.OnFrame(code, Now()));
}

// Without a route, an event counts only during a collection and with a method that takes telephone
// events. The relay route skips those tests too, but leaves the collection limits in place.
void CQZSIPDTMFControl::OnRfc2833Packet(const uint8_t* payload, int32_t length, uint16_t sequence,
                                        uint32_t timestamp, bool /*marker*/) {
    QZAPI::CMutexLock lock(GetChannelMutex());
    switch (CurrentRoute()) {
    case Route::None:
        if (!m_bDetecting || !TakesTelephoneEvents(DTMFMethod())) return;
        break;
    case Route::ThroughDSP:
        // While routed, digits pass on and never end the collection.
        ClearLimits();
        break;
    case Route::ThroughRelay: break;
    }
    bool ignored = false;
    const std::vector<DTMFKeyEvent> events =
        m_Rfc2833.OnPacket(payload, length, sequence, timestamp, Now(), &ignored);
    if (ignored) {
        QZAPI::WriteLog(QZAPI::QZ_LOG_DETAIL, "Ignoring RTP 2833 Event: %08x. Not a DTMF Digit.\n",
                        static_cast<unsigned>(payload[0]));
    }
    Report(events);
}

// Either kind of route clears the limits and lets the digits through; without one, they need a
// running collection and the INFO method.
void CQZSIPDTMFControl::OnInfoDTMF(const char* digits, const char* duration) {
    QZAPI::CMutexLock lock(GetChannelMutex());
    if (CurrentRoute() != Route::None) {
        ClearLimits();
    } else if (!m_bDetecting || DTMFMethod() != kMethodInfo) {
        return;
    }
    Report(InfoDigitEvents(digits, duration, Now()));
}

// Forwarding hangs on key up, so a press is queued once, when it has ended. The base class sees
// the key first, whether or not it is forwarded.
void CQZSIPDTMFControl::OnKeyUp(int32_t key, uint32_t ticks) {
    QZAPI::CQZDTMFControl::OnKeyUp(key, ticks);
    QZAPI::CMutexLock lock(GetChannelMutex());
    if (!TakesTelephoneEvents(DTMFMethod()) || CurrentRoute() != Route::ThroughDSP) return;
    // Sent from the timer thread, once this channel's mutex is free.
    m_PendingForward.push_back(static_cast<char>(key));
    if (m_pForwardTimer != nullptr) {
        QZAPI::QZ_TIMER_Start(m_pForwardTimer, 1, 1);
    }
}

void CQZSIPDTMFControl::OnForwardTimer(void* context, int32_t, uint32_t) {
    static_cast<CQZSIPDTMFControl*>(context)->ForwardPendingKeys();
}

// The swap empties the queue under the mutex, so keys released meanwhile wait for the next run.
// Sending happens after unlocking, so two channels that forward to each other do not hold their
// own mutex while calling into the partner. Without a partner DTMF control the keys taken are
// dropped.
void CQZSIPDTMFControl::ForwardPendingKeys() {
    std::string keys;
    QZAPI::CQZDTMFControl* other = nullptr;
    {
        QZAPI::CMutexLock lock(GetChannelMutex());
        keys.swap(m_PendingForward);
        QZAPI::CQZChannel* channel = GetOwnerChannel();
        QZAPI::CQZChannel* partner = channel != nullptr ? channel->GetPartnerChannel() : nullptr;
        other = partner != nullptr ? partner->GetDTMFControl() : nullptr;
    }
    if (other == nullptr) return;
    for (char key : keys) {
        const char digit[2] = {key, '\0'};
        other->SendDTMFString(digit);
    }
}

// The base class finishes first, then the audio control hears of the end; it reacts only if it
// started the collection itself.
void CQZSIPDTMFControl::OnDone(int32_t reason, const char* digits) {
    QZAPI::CQZDTMFControl::OnDone(reason, digits);
    QZAPI::CQZChannel* channel = GetOwnerChannel();
    auto* audio =
        channel != nullptr ? dynamic_cast<CQZSIPAudioControl*>(channel->GetAudioControl()) : nullptr;
    if (audio != nullptr) audio->OnDTMFCollectDone(reason, digits);
}

} // namespace QZSIPAPI
