#pragma once
// The device-independent part of the local sound card: the channels attached
// to it, the rings between the DSP's pipes and the devices (render: received
// audio for the speaker; played: what the speaker got, the echo reference;
// capture: microphone bytes not processed yet), echo cancelling, gain
// control, the host's frame reports and the recordings of attached calls.
// The tick runs on the local sound DSP's thread; attach, detach and
// re-initialisation come from the command thread; both under m_Mutex.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/CMutex.h"
#include "base/QZ_RTMB.h"
#include "media/codec/speex_dsp.h"
#include "media/dsp/CQZDSPApp.h"
#include "media/echo/CAcousticEchoCanceller.h"
#include "media/echo/agc_wraper.h"
#include "media/echo/line_echo_canceller.h"
#include "media/localsound/CQZLocalSoundReports.h"

namespace QZAPI {
class CQZChannel;
struct QZ_FILE_wrap;
}  // namespace QZAPI

namespace QZSIPAPI {

// Echo canceller kinds of qzsrv.sip.echo.can.enabled.
enum QZEchoKind : int32_t {
    QZ_ECHO_NONE = 0,
    QZ_ECHO_LINE = 1,
    QZ_ECHO_NLMS = 2,
    QZ_ECHO_DEVICE = 3,  // the sound system's own; none here
    QZ_ECHO_SPEEX = 4,
};

class CQZSIPSoundApp : public QZAPI::CQZDSPApp {
public:
    CQZSIPSoundApp();
    ~CQZSIPSoundApp() override;

    void OnInputFrame(uint16_t sequence, uint32_t timestamp, const uint8_t* data, int32_t bytes) override;
    void OnFrameTick(int32_t periodMs, uint8_t* buffer, int32_t bytes) override;

    // The device operations; without devices they fail or do nothing.
    virtual bool Open(void* window, int32_t code, int32_t sample, int32_t bits, int32_t frameMs);
    virtual void ReleaseDevices() {}
    virtual bool InitDevices(void* /*window*/) { return false; }
    virtual bool Reinit(void* /*window*/) { return false; }
    // Adds the channel; the first one starts the devices. Opens its
    // recording when recording is on.
    virtual bool AttachChannel(QZAPI::CQZChannel* channel);
    // Removes it; the last one stops the devices. Closes its recording.
    virtual bool DetachChannel(QZAPI::CQZChannel* channel);
    virtual bool Start() { return false; }
    virtual void Stop() {}
    virtual void RenderTick() {}
    virtual void CaptureTick() {}

    void SetEchoCancellerKind(int32_t kind) { m_nEchoKind = kind; }
    int32_t GetEchoCancellerKind() const { return m_nEchoKind; }
    void SetBufferLengths(int32_t playMs, int32_t recordMs);
    void SetMicMuted(bool muted) { m_bMicMuted = muted; }
    bool IsMicMuted() const { return m_bMicMuted; }
    // qzsrv.sip.on.dx.audio: 1 mu-law, 2 A-law, 3 linear reports; 0 none.
    void SetReports(CQZLocalSoundReports* reports, int32_t format);
    bool IsStarted() const { return m_bStarted; }
    int32_t GetAttachedCount();
    // The recording file of an attached channel; empty without one.
    std::string GetRecordingName(QZAPI::CQZChannel* channel);

protected:
    struct Attached {
        QZAPI::CQZChannel* channel = nullptr;
        int32_t number = 0;
        QZAPI::QZ_FILE_wrap* recording = nullptr;
        std::string recordingName;
    };

    static constexpr int32_t kSpeexEchoFrame = 160;
    static constexpr int32_t kSpeexEchoTail = 2560;

    int32_t FrameBytes() const { return m_nFrameMs * 16; }
    Attached* Find(QZAPI::CQZChannel* channel);
    void OpenRecording(Attached& attached);
    void CloseRecording(Attached& attached);
    void WriteRecording(Attached& attached, const int16_t* samples, int32_t count);
    void OpenAllRecordings();
    // Offers a linear frame to the host through the report of each
    // attached channel; the host's changes come back into the frame.
    void Report(bool rendered, int16_t* frame, int32_t samples);
    // Drops the echo cancellers' state for a new start.
    void ResetEchoCanceller();
    void CancelEcho(int16_t* microphone, const int16_t* reference, int32_t samples);
    void RecordMix(const int16_t* microphone, const int16_t* reference, int32_t samples);
    void SecondTick();

    QZAPI::CMutex m_Mutex;
    std::vector<Attached> m_Attached;
    QZAPI::QZ_RTMB_Ptr m_pRenderRing;
    QZAPI::QZ_RTMB_Ptr m_pPlayedRing;
    QZAPI::QZ_RTMB_Ptr m_pCaptureRing;

    int32_t m_nEchoKind = QZ_ECHO_DEVICE;
    std::unique_ptr<QZAUDIO::LineEchoCanceller> m_pLineEcho;
    std::unique_ptr<QZAUDIO::CAcousticEchoCanceller> m_pNlmsEcho;
    std::unique_ptr<QZAUDIO::SpeexEcho> m_pSpeexEcho;
    float m_fAmbient = QZAUDIO::CAcousticEchoCanceller::kDefaultAmbient;

    int32_t m_nFormatCode = 7;
    int32_t m_nFormatSample = 8000;
    int32_t m_nFormatBits = 16;
    int32_t m_nFrameMs = 20;
    int32_t m_nPlayMs = 1000;
    int32_t m_nRecordMs = 1000;

    std::unique_ptr<QZAUDIO::agc_wraper> m_pPlayAgc;
    std::unique_ptr<QZAUDIO::agc_wraper> m_pCaptureAgc;

    uint16_t m_nSequence = 1;
    uint32_t m_nTimestamp = 0;
    bool m_bRecording = false;
    int32_t m_nSecondMs = 0;
    bool m_bStarted = false;
    bool m_bRenderPositionValid = false;
    bool m_bCaptureStarted = false;
    bool m_bMicMuted = false;

    CQZLocalSoundReports* m_pReports = nullptr;
    int32_t m_nReportFormat = 0;
};

}  // namespace QZSIPAPI
