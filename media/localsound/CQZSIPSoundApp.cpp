/*
 * Moves call audio between the DSP and the sound device's rings, and holds the per-frame helpers a
 * device class builds on. Received bytes enter the render ring through OnInputFrame, and
 * OnFrameTick then runs the render and capture steps under m_Mutex. The first attached channel
 * starts the devices and the last one to leave stops them. Reporting, echo cancelling and
 * recording work on 16-bit linear frames and expect the caller to hold the mutex, since they walk
 * m_Attached or use state that is changed under it.
 */
#include "media/localsound/CQZSIPSoundApp.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "base/config.h"
#include "media/codec/g711.h"
#include "media/codec/QZMediaFormat.h"
#include "media/dsp/CQZDSP.h"
#include "telephony/CQZChannel.h"

namespace QZSIPAPI {

namespace {

int64_t NowUtcMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

CQZSIPSoundApp::CQZSIPSoundApp()
    : m_pRenderRing(QZAPI::QZ_RTMB_Create(true)), m_pPlayedRing(QZAPI::QZ_RTMB_Create(true)),
      m_pCaptureRing(QZAPI::QZ_RTMB_Create(true)) {
    m_Attached.reserve(10);
}

CQZSIPSoundApp::~CQZSIPSoundApp() {
    QZAPI::CMutexLock lock(m_Mutex);
    for (Attached& attached : m_Attached) CloseRecording(attached);
}

bool CQZSIPSoundApp::Open(void*, int32_t code, int32_t sample, int32_t bits, int32_t frameMs) {
    m_nFormatCode = code;
    m_nFormatSample = sample;
    m_nFormatBits = bits;
    // A frame time outside 1 to 100 ms becomes 20, so 0 or 120 both give 20 and FrameBytes then
    // returns 320.
    m_nFrameMs = frameMs > 0 && frameMs <= 100 ? frameMs : 20;
    return false;
}

void CQZSIPSoundApp::SetBufferLengths(int32_t playMs, int32_t recordMs) {
    m_nPlayMs = playMs;
    m_nRecordMs = recordMs;
}

void CQZSIPSoundApp::SetReports(CQZLocalSoundReports* reports, int32_t format) {
    QZAPI::CMutexLock lock(m_Mutex);
    m_pReports = reports;
    m_nReportFormat = format;
}

int32_t CQZSIPSoundApp::GetAttachedCount() {
    QZAPI::CMutexLock lock(m_Mutex);
    return static_cast<int32_t>(m_Attached.size());
}

std::string CQZSIPSoundApp::GetRecordingName(QZAPI::CQZChannel* channel) {
    QZAPI::CMutexLock lock(m_Mutex);
    Attached* attached = Find(channel);
    return attached != nullptr ? attached->recordingName : std::string();
}

// Call with m_Mutex held. The pointer refers into the vector, so it is good only until the next
// attach or detach. A null channel is a valid key and finds the conference room entry.
CQZSIPSoundApp::Attached* CQZSIPSoundApp::Find(QZAPI::CQZChannel* channel) {
    for (Attached& attached : m_Attached)
        if (attached.channel == channel) return &attached;
    return nullptr;
}

// Attaching the same channel again adds no second entry, but it does read the recording setting
// again and may open a recording that was not open before.
bool CQZSIPSoundApp::AttachChannel(QZAPI::CQZChannel* channel) {
    QZAPI::CMutexLock lock(m_Mutex);
    if (Find(channel) == nullptr) {
        // No channel: a conference room routed to the card, never recorded.
        m_Attached.push_back({channel, channel != nullptr ? channel->GetGlobalNumber() : -1, nullptr, {}});
        // The entry is already in the list when the devices start, and m_Mutex is held, so a tick
        // cannot run in between.
        if (m_Attached.size() == 1) Start();
    }
    m_bRecording = QZAPI::GetConfigInt("qzphone.audio.record.enabled", 0) != 0;
    if (m_bRecording && channel != nullptr) OpenRecording(*Find(channel));
    return true;
}

bool CQZSIPSoundApp::DetachChannel(QZAPI::CQZChannel* channel) {
    QZAPI::CMutexLock lock(m_Mutex);
    auto it = std::find_if(m_Attached.begin(), m_Attached.end(),
                           [channel](const Attached& a) { return a.channel == channel; });
    // A channel that is not attached counts as detached, so a repeated call does no harm and does
    // not stop the devices again.
    if (it == m_Attached.end()) return true;
    // The entry holds a raw file pointer that erase would drop without closing, so the recording
    // is closed first.
    CloseRecording(*it);
    m_Attached.erase(it);
    if (m_Attached.empty()) Stop();
    return true;
}

void CQZSIPSoundApp::OnInputFrame(uint16_t, uint32_t, const uint8_t* data, int32_t bytes) {
    if (data != nullptr && bytes > 0) QZAPI::QZ_RTMB_Write(m_pRenderRing.get(), data, bytes);
}

void CQZSIPSoundApp::OnFrameTick(int32_t, uint8_t*, int32_t) {
    if (!m_bStarted) return;
    QZAPI::CMutexLock lock(m_Mutex);
    // Checked again under the lock, because a detach may have stopped the devices while this tick
    // waited for the mutex.
    if (!m_bStarted) return;
    RenderTick();
    CaptureTick();
}

// The channels are served in turn on the same frame, so the second one is offered what the host
// left after the first. With formats 1 and 2 the frame passes through G.711 and back for each
// channel, which rounds the samples even if the host changes nothing.
void CQZSIPSoundApp::Report(bool rendered, int16_t* frame, int32_t samples) {
    if (m_pReports == nullptr || m_nReportFormat < 1 || m_nReportFormat > 3) return;
    uint8_t bytes[QZAPI::CQZDSP::kMaxPeriodMs * 16];
    const int32_t capacity = static_cast<int32_t>(sizeof bytes);
    // The buffer has 16 bytes per ms, enough for 8 linear samples, so this limit fits the linear
    // format and leaves the one-byte G.711 formats with room to spare. 160 samples take 320 bytes
    // as linear and 160 as mu-law or A-law.
    samples = std::min(samples, capacity / 2);
    const int64_t now = NowUtcMs();
    for (const Attached& attached : m_Attached) {
        int32_t length = samples;
        if (m_nReportFormat == 1) {
            QZAUDIO::LinearToUlaw(frame, static_cast<size_t>(samples), bytes);
        } else if (m_nReportFormat == 2) {
            QZAUDIO::LinearToAlaw(frame, static_cast<size_t>(samples), bytes);
        } else {
            length = samples * 2;
            std::memcpy(bytes, frame, static_cast<size_t>(length));
        }
        if (rendered) {
            m_pReports->OnLocalSoundRendered(attached.number, m_nReportFormat, bytes, length, m_nSequence,
                                             m_nTimestamp, now);
        } else {
            m_pReports->OnLocalSoundCaptured(attached.number, m_nReportFormat, bytes, length, m_nSequence,
                                             m_nTimestamp, now);
        }
        // What the host left in the buffer becomes the frame.
        if (m_nReportFormat == 1) {
            QZAUDIO::UlawToLinear(bytes, static_cast<size_t>(samples), frame);
        } else if (m_nReportFormat == 2) {
            QZAUDIO::AlawToLinear(bytes, static_cast<size_t>(samples), frame);
        } else {
            std::memcpy(frame, bytes, static_cast<size_t>(length));
        }
    }
}

void CQZSIPSoundApp::ResetEchoCanceller() {
    switch (m_nEchoKind) {
    case QZ_ECHO_LINE: QZAUDIO::LineEchoFlush(m_pLineEcho.get()); break;
    case QZ_ECHO_NLMS:
        if (m_pNlmsEcho) m_pNlmsEcho->Reset();
        break;
    case QZ_ECHO_SPEEX: QZAUDIO::SpeexEchoReset(m_pSpeexEcho.get()); break;
    default: break;
    }
}

// Cleans the microphone frame in place. Both frames must hold the given number of samples and be
// aligned in time, as sample i of one is matched with sample i of the other. Kinds without a
// canceller here leave the frame as it was.
void CQZSIPSoundApp::CancelEcho(int16_t* microphone, const int16_t* reference, int32_t samples) {
    switch (m_nEchoKind) {
    case QZ_ECHO_LINE:
        for (int32_t i = 0; i < samples; ++i) {
            // The reference passes the canceller's own high-pass filter before the update sees it,
            // one sample at a time and in order, because both calls carry state forward.
            const int16_t ref = QZAUDIO::LineEchoHighPassTx(m_pLineEcho.get(), reference[i]);
            microphone[i] = QZAUDIO::LineEchoUpdate(m_pLineEcho.get(), ref, microphone[i]);
        }
        break;
    case QZ_ECHO_NLMS:
        if (!m_pNlmsEcho) break;
        for (int32_t i = 0; i < samples; ++i) microphone[i] = m_pNlmsEcho->Process(microphone[i], reference[i]);
        break;
    case QZ_ECHO_SPEEX:
        // The speex state works on its own frame size only.
        if (!m_pSpeexEcho || samples != kSpeexEchoFrame) break;
        {
            int16_t out[kSpeexEchoFrame];
            // Playback comes before capture, since the capture call cancels against the reference
            // frame queued by it. The result goes to a separate buffer and is copied back
            // afterwards.
            QZAUDIO::SpeexEchoPlayback(m_pSpeexEcho.get(), reference);
            QZAUDIO::SpeexEchoCapture(m_pSpeexEcho.get(), microphone, out);
            std::memcpy(microphone, out, static_cast<size_t>(samples) * sizeof(int16_t));
        }
        break;
    default: break;
    }
}

void CQZSIPSoundApp::RecordMix(const int16_t* microphone, const int16_t* reference, int32_t samples) {
    bool any = false;
    for (const Attached& attached : m_Attached) any = any || attached.recording != nullptr;
    // Without an open recording the mixing is skipped altogether.
    if (!any) return;
    int16_t mix[QZAPI::CQZDSP::kMaxPeriodMs * 8];
    samples = std::min<int32_t>(samples, static_cast<int32_t>(sizeof mix / sizeof mix[0]));
    for (int32_t i = 0; i < samples; ++i) {
        const int32_t sum = int32_t(microphone[i]) + reference[i];
        // The sum is limited rather than cut to 16 bits: 30000 + 10000 is stored as 32767, where a
        // plain cast would wrap to -25536.
        mix[i] = static_cast<int16_t>(std::clamp(sum, -32768, 32767));
    }
    for (Attached& attached : m_Attached) WriteRecording(attached, mix, samples);
}

// Adds up frame times and looks at the recording setting about once a second. With 20 ms frames
// that is every 50th call; with 30 ms frames it is the 34th, at 1020 ms, and the extra 20 ms are
// dropped. A change from off to on opens files for the channels already attached.
void CQZSIPSoundApp::SecondTick() {
    m_nSecondMs += m_nFrameMs;
    if (m_nSecondMs < 1000) return;
    m_nSecondMs = 0;
    const bool recording = QZAPI::GetConfigInt("qzphone.audio.record.enabled", 0) != 0;
    if (recording && !m_bRecording) OpenAllRecordings();
    m_bRecording = recording;
}

void CQZSIPSoundApp::OpenAllRecordings() {
    for (Attached& attached : m_Attached)
        if (attached.channel != nullptr) OpenRecording(attached);
}

}  // namespace QZSIPAPI
