#pragma once
// The audio application of a DSP (a conference room or the local sound
// card): plays the play list into the DSP as its only output source while
// it plays, and records what the DSP receives (optionally mixed with what
// it sends). DTMF arguments are ignored: such DSPs collect no digits.
//
// Commands arrive on the command server thread, frames and ticks on the
// DSP's thread; every operation takes the application's own lock.
#include <cstdint>

#include "base/CMutex.h"
#include "media/audio/CQZAudioControl.h"
#include "media/audio/QZAudioPlayRecord.h"
#include "media/dsp/CQZDSPApp.h"

namespace QZAPI {

class CQZDSPAudioApp : public CQZDSPApp, public CQZAudioControl {
public:
    CQZDSPAudioApp();
    ~CQZDSPAudioApp() override;

    void OnInputFrame(uint16_t sequence, uint32_t timestamp, const uint8_t* data,
                      int32_t bytes) override;
    void OnOutputFrame(uint16_t sequence, uint32_t timestamp, const uint8_t* data,
                       int32_t bytes) override;
    void OnFrameTick(int32_t periodMs, uint8_t* buffer, int32_t bytes) override;
    virtual void OnPlayTimerExpired(int32_t periodMs);
    virtual void RecordTick(int32_t periodMs);

    bool Play(int32_t maxDigits, const char* termDigits, int32_t timeoutMs) override;
    bool PlayFileList(bool loop, bool random) override;
    bool Record(const char* file, int32_t maxDigits, const char* termDigits, int32_t timeoutMs,
                uint32_t offset) override;
    bool RecordToFile(const char* file, uint32_t offset) override;
    bool RecordBothDirections(const char* file, int32_t maxDigits, const char* termDigits,
                              int32_t timeoutMs, uint32_t offset) override;
    bool StopPlay() override;
    bool StopRecord() override;
    void SetDefaultFormat(int32_t code, int32_t sample, int32_t bits) override;

    QZAudioPlayRecord& Engine() { return m_Engine; }

private:
    CMutex m_Mutex;
    QZAudioPlayRecord m_Engine;
};

}  // namespace QZAPI
