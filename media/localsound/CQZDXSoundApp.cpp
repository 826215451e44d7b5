/*
 * Moves audio between a sound card and a server in frames of 16-bit samples. RenderTick decodes a
 * frame from the render ring, plays it and copies it to the played ring. CaptureTick gathers
 * microphone bytes, pairs each full frame with one from the played ring as echo reference, cleans
 * it and sends it on in the server's format. The played ring ties both ticks together, so they
 * must advance at the same rate for echo and reference to line up. Devices and echo canceller are
 * set up before Start, which empties the rings and restarts the numbering.
 */
#include "media/localsound/CQZDXSoundApp.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/config.h"
#include "base/log.h"
#include "media/codec/QZMediaFormat.h"
#include "media/codec/g711.h"
#include "media/dsp/CQZDSP.h"

namespace QZSIPAPI {

namespace {

constexpr int32_t kMaxFrameBytes = QZAPI::CQZDSP::kMaxPeriodMs * 16;

// One or two digits make an index from 0 to 99; anything else, such as "100" or "7x", is looked
// for in the device descriptions.
bool IsSmallIndex(const std::string& text) {
    return !text.empty() && text.size() <= 2 && std::isdigit(static_cast<unsigned char>(text[0])) &&
           (text.size() == 1 || std::isdigit(static_cast<unsigned char>(text[1])));
}

// An empty setting gives no gain control; up to 1000 the level 8000.
std::unique_ptr<QZAUDIO::agc_wraper> GainControl(const char* key) {
    const std::string text = QZAPI::GetConfigString(key, "");
    if (text.empty()) return nullptr;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    // Small numbers act as a plain switch: "1" gives 8000 while "12000" gives 12000. Text without
    // a number parses as 0 and so also gives 8000.
    const float level = value <= 1000 ? 8000.0f : static_cast<float>(value);
    return QZAUDIO::agc_wraper::Create(160, 8000, level);
}

}  // namespace

CQZDXSoundApp::CQZDXSoundApp(std::shared_ptr<qzplat::SoundSystem> system) : m_System(std::move(system)) {
    if (!m_System) m_System = qzplat::SharedAlsaSoundSystem();
}

CQZDXSoundApp::~CQZDXSoundApp() {
    QZAPI::CMutexLock lock(m_Mutex);
    if (m_bStarted) Stop();
    ReleaseDevices();
}

bool CQZDXSoundApp::Open(void* window, int32_t code, int32_t sample, int32_t bits, int32_t frameMs) {
    CQZSIPSoundApp::Open(window, code, sample, bits, frameMs);
    return InitDevices(window);
}

void CQZDXSoundApp::ReleaseDevices() {
    m_pPlaybackDevice.reset();
    m_pCaptureDevice.reset();
}

// Finds a device by index or by the first description that contains the setting. An empty answer
// means no match or the primary device; InitDevices passes the same empty id when nothing is
// configured, so an unknown name does not fail here.
std::string CQZDXSoundApp::ChooseDevice(const std::vector<qzplat::SoundDeviceInfo>& devices,
                                        const std::string& setting, const char* kind, const char* verb) {
    for (size_t i = 0; i < devices.size(); ++i)
        QZAPI::WriteLog(QZAPI::QZ_LOG_DETAIL, "%s Device(%d):%s", kind, static_cast<int>(i + 1), devices[i].description.c_str());
    size_t chosen = devices.size();
    if (IsSmallIndex(setting)) {
        // The index counts from 0 while the log counts from 1: "0" picks the device logged as
        // Device(1). An index past the end is no match.
        chosen = static_cast<size_t>(std::atoi(setting.c_str()));
    } else {
        for (size_t i = 0; i < devices.size() && chosen == devices.size(); ++i)
            if (devices[i].description.find(setting) != std::string::npos) chosen = i;
    }
    if (chosen >= devices.size()) return {};
    QZAPI::WriteLog(QZAPI::QZ_LOG_DETAIL, "%s Device(%d):%s will %s sound.", kind, static_cast<int>(chosen + 1),
             devices[chosen].description.c_str(), verb);
    return devices[chosen].primary ? std::string() : devices[chosen].id;
}

void CQZDXSoundApp::MakeEchoCanceller() {
    // All three go first, so after a change of kind at most one canceller exists; one that cannot
    // be made leaves none.
    m_pLineEcho.reset();
    m_pNlmsEcho.reset();
    m_pSpeexEcho.reset();
    switch (m_nEchoKind) {
    case QZ_ECHO_DEVICE:
        // The devices here offer no echo cancelling or noise suppression of
        // their own: playback and capture run without them.
        QZAPI::WriteLog(QZAPI::QZ_LOG_DETAIL, "Cannot use MS AEC!");
        QZAPI::WriteLog(QZAPI::QZ_LOG_DETAIL, "Cannot use MS Noise Suppress!");
        break;
    case QZ_ECHO_LINE: m_pLineEcho = QZAUDIO::LineEchoCanceller::Create(QZAUDIO::kLineEchoTaps, 0); break;
    case QZ_ECHO_NLMS:
        m_fAmbient = std::strtof(QZAPI::GetConfigString("qzsrv.sip.echo.can.ambient", "6.0").c_str(), nullptr);
        m_pNlmsEcho = std::make_unique<QZAUDIO::CAcousticEchoCanceller>(m_fAmbient);
        break;
    case QZ_ECHO_SPEEX: m_pSpeexEcho = QZAUDIO::SpeexEchoInit(kSpeexEchoFrame, kSpeexEchoTail); break;
    default: break;
    }
}

bool CQZDXSoundApp::InitDevices(void*) {
    const std::string general = QZAPI::GetConfigString("qzsrv.sip.dxsound.device", "");
    std::string playback = QZAPI::GetConfigString("qzsrv.sip.dxsound.device.playback", "");
    std::string capture = QZAPI::GetConfigString("qzsrv.sip.dxsound.device.capture", "");
    // A direction's own setting wins over the general one.
    if (playback.empty()) playback = general;
    if (capture.empty()) capture = general;
    if (playback.empty() && capture.empty()) {
        QZAPI::WriteLog(QZAPI::QZ_LOG_DETAIL, "Using Default DirectX Device to play and record sound.");
    } else {
        QZAPI::WriteLog(QZAPI::QZ_LOG_DETAIL, "Specified Playback DirectX Device:%s", playback.c_str());
        QZAPI::WriteLog(QZAPI::QZ_LOG_DETAIL, "Specified Recording DirectX Device:%s", capture.c_str());
    }
    const std::string playbackId =
        playback.empty() ? std::string() : ChooseDevice(m_System->PlaybackDevices(), playback, "Playback", "play");
    const std::string captureId =
        capture.empty() ? std::string() : ChooseDevice(m_System->CaptureDevices(), capture, "Capture", "record");

    MakeEchoCanceller();
    m_pPlaybackDevice = m_System->OpenPlayback(playbackId, m_nPlayMs);
    m_pCaptureDevice = m_System->OpenCapture(captureId, m_nRecordMs);
    if (!HasDevices()) {
        ReleaseDevices();
        return false;
    }
    return true;
}

// Swaps devices and echo canceller while sound may be running. Streaming stops before the old
// devices go and restarts even when the new ones fail to open: the ticks skip a null device, and
// the result still reports the failure.
bool CQZDXSoundApp::Reinit(void* window) {
    QZAPI::CMutexLock lock(m_Mutex);
    const bool attached = !m_Attached.empty();
    if (attached) Stop();
    ReleaseDevices();
    const bool result = InitDevices(window);
    if (attached) Start();
    return result;
}

bool CQZDXSoundApp::Start() {
    m_pPlayAgc = GainControl("qzsrv.dx.play.agc.level");
    m_pCaptureAgc = GainControl("qzsrv.dx.capture.agc.level");
    // Bytes left from an earlier run would shift played frames against the microphone, so the
    // rings are emptied before a device starts.
    QZAPI::QZ_RTMB_Reset(m_pPlayedRing.get());
    QZAPI::QZ_RTMB_Reset(m_pRenderRing.get());
    QZAPI::QZ_RTMB_Reset(m_pCaptureRing.get());
    ResetEchoCanceller();
    if (m_pPlaybackDevice) m_pPlaybackDevice->Start();
    if (m_pCaptureDevice) m_pCaptureDevice->Start();
    m_nSequence = 1;
    m_nTimestamp = 0;
    m_bStarted = true;
    m_bRenderPositionValid = false;
    m_bCaptureStarted = false;
    m_nSecondMs = 0;
    return true;
}

void CQZDXSoundApp::Stop() {
    if (m_pPlaybackDevice) m_pPlaybackDevice->Stop();
    if (m_pCaptureDevice) m_pCaptureDevice->Stop();
    m_nSecondMs = 0;
    m_nTimestamp = 0;
    m_bStarted = false;
    m_bRenderPositionValid = false;
    m_nSequence = 1;
}

// Fills frame with linear samples, or answers false and leaves it untouched, so RenderTick's
// zeroed frame plays as silence when the server's audio runs dry.
bool CQZDXSoundApp::TakeRenderFrame(int16_t* frame, int32_t samples) {
    const int32_t format = m_nFormatCode;
    const bool linear = format == QZAPI::QZ_AUDIO_PCM16 || format == QZAPI::QZ_AUDIO_LINEAR16;
    const bool g711 = format == QZAPI::QZ_AUDIO_MULAW || format == QZAPI::QZ_AUDIO_ALAW;
    if (!linear && !g711) {
        QZAPI::WriteLog(QZAPI::QZ_LOG_ERROR, "CQZDXSoundApp::GetRenderDataFromRTBuf system audio format is not 16bit PCM");
        return false;
    }
    // The ring holds frames in the server's format: G.711 takes one byte a sample.
    const int32_t bytes = linear ? samples * 2 : samples;
    uint8_t raw[kMaxFrameBytes];
    if (QZAPI::QZ_RTMB_Read(m_pRenderRing.get(), raw, bytes) != bytes) return false;
    if (linear) {
        std::memcpy(frame, raw, static_cast<size_t>(bytes));
    } else if (format == QZAPI::QZ_AUDIO_MULAW) {
        QZAUDIO::UlawToLinear(raw, static_cast<size_t>(samples), frame);
    } else {
        QZAUDIO::AlawToLinear(raw, static_cast<size_t>(samples), frame);
    }
    // Tested after the read, so the frame just taken is still played while the whole backlog
    // behind it goes at once.
    if (QZAPI::QZ_RTMB_GetDataLen(m_pRenderRing.get()) > bytes * kRenderBacklogFrames) {
        QZAPI::QZ_RTMB_Reset(m_pRenderRing.get());
        QZAPI::WriteLog(QZAPI::QZ_LOG_ERROR,
                 "CQZDXSoundApp::GetRenderDataFromRTBuf m_hRTBufRender is greater than 200ms length. Reset!");
    }
    return true;
}

void CQZDXSoundApp::RenderTick() {
    const int32_t f = FrameBytes();
    const int32_t samples = f / 2;
    int16_t frame[kMaxFrameBytes / 2] = {};
    if (TakeRenderFrame(frame, samples)) {
        QZAUDIO::AgcRun(m_pPlayAgc.get(), frame);
        m_bRenderPositionValid = true;
    }
    if (m_pPlaybackDevice) {
        // Keep at most five frames ahead of what the device plays; further
        // ahead the frame is dropped so the delay cannot grow.
        const int32_t queued = m_pPlaybackDevice->QueuedBytes();
        // The bound is one frame short because this write adds one.
        if (queued <= f * (kAheadFrames - 1)) m_pPlaybackDevice->Write(reinterpret_cast<uint8_t*>(frame), f);
    }
    // Each tick adds one frame, silence included, so the reference keeps pace with the microphone
    // even when nothing arrives from the server.
    QZAPI::QZ_RTMB_Write(m_pPlayedRing.get(), frame, f);
}

// 160 samples give 160 bytes in G.711 and 320 in linear, which is also the fallback for other
// codes; out needs room for the linear case.
void CQZDXSoundApp::ToServerFormat(const int16_t* frame, int32_t samples, uint8_t* out, int32_t& bytes) {
    if (m_nFormatCode == QZAPI::QZ_AUDIO_MULAW) {
        QZAUDIO::LinearToUlaw(frame, static_cast<size_t>(samples), out);
        bytes = samples;
    } else if (m_nFormatCode == QZAPI::QZ_AUDIO_ALAW) {
        QZAUDIO::LinearToAlaw(frame, static_cast<size_t>(samples), out);
        bytes = samples;
    } else {
        std::memcpy(out, frame, static_cast<size_t>(samples) * 2);
        bytes = samples * 2;
    }
}

void CQZDXSoundApp::CaptureTick() {
    const int32_t f = FrameBytes();
    const int32_t samples = f / 2;
    if (m_pCaptureDevice) {
        // A device that delivers faster than it records (a file or null
        // device) is read for one capture buffer a tick at most.
        int32_t budget = std::max(m_nRecordMs * qzplat::kSoundBytesPerMs, f * kWorkFrames);
        uint8_t chunk[kMaxFrameBytes * kWorkFrames];
        int32_t n = 0;
        // Reads until the device has no more or the budget is spent; bytes short of a full frame
        // wait in the capture ring for a later tick.
        while (budget > 0 &&
               (n = m_pCaptureDevice->Read(chunk, std::min(budget, static_cast<int32_t>(sizeof chunk)))) > 0) {
            QZAPI::QZ_RTMB_Write(m_pCaptureRing.get(), chunk, n);
            budget -= n;
        }
    }
    bool processed = false;
    int16_t microphone[kMaxFrameBytes / 2];
    int16_t reference[kMaxFrameBytes / 2];
    // Several frames may be due in one tick. Each takes its reference from the played ring even
    // while muted, so the pairing still holds after unmuting.
    while (QZAPI::QZ_RTMB_Read(m_pCaptureRing.get(), microphone, f) == f) {
        processed = true;
        m_bCaptureStarted = true;
        if (!m_bMicMuted) QZAUDIO::AgcRun(m_pCaptureAgc.get(), microphone);
        if (QZAPI::QZ_RTMB_Read(m_pPlayedRing.get(), reference, f) == f) {
            Report(true, reference, samples);
        } else {
            std::memset(reference, 0, static_cast<size_t>(f));
        }
        if (m_bMicMuted) {
            // Muting sends zeros rather than nothing, so sequence and timestamp run on without a
            // gap.
            std::memset(microphone, 0, static_cast<size_t>(f));
        } else {
            CancelEcho(microphone, reference, samples);
        }
        Report(false, microphone, samples);
        if (m_bRecording) RecordMix(microphone, reference, samples);
        uint8_t out[kMaxFrameBytes];
        int32_t bytes = 0;
        ToServerFormat(microphone, samples, out, bytes);
        WriteOutput(m_nSequence, m_nTimestamp, out, bytes);
        ++m_nSequence;
        // The step is the linear frame size: 160 samples add 320, in G.711 too.
        m_nTimestamp += static_cast<uint32_t>(f);
    }
    // Until the capture device delivers its first frame, one played frame is dropped per tick;
    // otherwise the reference would lag the microphone by the whole start-up time.
    if (!processed && !m_bCaptureStarted) {
        uint8_t drop[kMaxFrameBytes];
        QZAPI::QZ_RTMB_Read(m_pPlayedRing.get(), drop, f);
    }
    SecondTick();
}

}  // namespace QZSIPAPI
