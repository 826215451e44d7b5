/*
 * Binds one play and record engine to a DSP: the object is at once the DSP application that
 * receives frames and ticks and the control whose state the engine reads and writes. Commands,
 * frames and ticks enter the engine under m_Mutex. While that lock is held the engine can call
 * back StopPlay or StopRecord, and Record calls RecordToFile, so the mutex must let its holder
 * lock it again.
 */
#include "media/audio/CQZDSPAudioApp.h"

namespace QZAPI {

CQZDSPAudioApp::CQZDSPAudioApp() : m_Engine(*this, *this, true) {
    SetMode(QZ_AUDIO_MODE_SEPARATE);
    SetAudioApp(this);
}

CQZDSPAudioApp::~CQZDSPAudioApp() = default;

void CQZDSPAudioApp::OnInputFrame(uint16_t, uint32_t, const uint8_t* data, int32_t bytes) {
    CMutexLock lock(m_Mutex);
    m_Engine.OnInputFrame(data, bytes);
}

void CQZDSPAudioApp::OnOutputFrame(uint16_t, uint32_t, const uint8_t* data, int32_t bytes) {
    CMutexLock lock(m_Mutex);
    m_Engine.OnOutputFrame(data, bytes);
}

// Play and record lock separately, so a command from another thread can run between the two halves
// of a tick.
void CQZDSPAudioApp::OnFrameTick(int32_t periodMs, uint8_t*, int32_t) {
    OnPlayTimerExpired(periodMs);
    RecordTick(periodMs);
}

void CQZDSPAudioApp::OnPlayTimerExpired(int32_t periodMs) {
    CMutexLock lock(m_Mutex);
    m_Engine.PlayTick(periodMs);
}

void CQZDSPAudioApp::RecordTick(int32_t periodMs) {
    CMutexLock lock(m_Mutex);
    m_Engine.RecordTick(periodMs);
}

bool CQZDSPAudioApp::Play(int32_t, const char*, int32_t) { return PlayFileList(false, false); }

bool CQZDSPAudioApp::PlayFileList(bool loop, bool random) {
    CMutexLock lock(m_Mutex);
    return m_Engine.PlayFileList(loop, random);
}

bool CQZDSPAudioApp::Record(const char* file, int32_t, const char*, int32_t, uint32_t offset) {
    CMutexLock lock(m_Mutex);
    // Set under the same lock as the start, so no other command can change the direction choice in
    // between.
    m_bMix = false;
    return RecordToFile(file, offset);
}

bool CQZDSPAudioApp::RecordBothDirections(const char* file, int32_t, const char*, int32_t,
                                          uint32_t offset) {
    CMutexLock lock(m_Mutex);
    m_bMix = true;
    return RecordToFile(file, offset);
}

bool CQZDSPAudioApp::RecordToFile(const char* file, uint32_t offset) {
    CMutexLock lock(m_Mutex);
    return m_Engine.RecordToFile(file, offset);
}

bool CQZDSPAudioApp::StopPlay() {
    CMutexLock lock(m_Mutex);
    return m_Engine.StopPlay();
}

bool CQZDSPAudioApp::StopRecord() {
    CMutexLock lock(m_Mutex);
    return m_Engine.StopRecord();
}

void CQZDSPAudioApp::SetDefaultFormat(int32_t code, int32_t sample, int32_t bits) {
    CMutexLock lock(m_Mutex);
    CQZAudioControl::SetDefaultFormat(code, sample, bits);
}

}  // namespace QZAPI
