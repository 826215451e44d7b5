/*
 * Connects an application to its DSP: frames go into the DSP's pipes under the application's own
 * key, and one timer entry on the DSP's list calls it back. Methods that need the DSP load m_pDSP
 * into a local before testing it, because the DSP clears it when the application leaves. The DSP
 * must have added the application before CreateTimer can work, and StartTimer needs the entry
 * CreateTimer made.
 */
#include "media/dsp/CQZDSPApp.h"

#include "media/dsp/CQZDSP.h"
#include "media/dsp/CQZMediaPipeEx.h"

namespace QZAPI {

CQZDSPApp::~CQZDSPApp() {
    // An application deleted while still on a DSP's list leaves it first.
    if (CQZDSP* dsp = m_pDSP.load()) dsp->RemoveApp(this);
    // If RemoveApp found the application, it has already cleared m_pDSP and m_pTimer; if the DSP
    // went first, only the stale pointer is left to drop.
    DestroyTimer();
}

int32_t CQZDSPApp::WriteInput(uint16_t sequence, uint32_t timestamp, const uint8_t* data, int32_t bytes) {
    CQZMediaPipeEx* pipe = GetInputPipe();
    return pipe != nullptr ? pipe->Write(this, sequence, timestamp, data, bytes) : 0;
}

int32_t CQZDSPApp::WriteOutput(uint16_t sequence, uint32_t timestamp, const uint8_t* data, int32_t bytes) {
    CQZMediaPipeEx* pipe = GetOutputPipe();
    return pipe != nullptr ? pipe->Write(this, sequence, timestamp, data, bytes) : 0;
}

CQZMediaPipeEx* CQZDSPApp::GetInputPipe() {
    CQZDSP* dsp = m_pDSP.load();
    return dsp != nullptr ? dsp->GetInputPipe() : nullptr;
}

CQZMediaPipeEx* CQZDSPApp::GetOutputPipe() {
    CQZDSP* dsp = m_pDSP.load();
    return dsp != nullptr ? dsp->GetOutputPipe() : nullptr;
}

// Release a selection before leaving the DSP: afterwards no pipe is found and the call returns
// false.
bool CQZDSPApp::SelectSource(bool inputPipe, bool on) {
    CQZMediaPipeEx* pipe = inputPipe ? GetInputPipe() : GetOutputPipe();
    if (pipe == nullptr) return false;
    pipe->SelectSource(this, on);
    return true;
}

void CQZDSPApp::TimerCallback(void* context, int32_t, uint32_t) {
    static_cast<CQZDSPApp*>(context)->OnAppTimer();
}

bool CQZDSPApp::CreateTimer() {
    CQZDSP* dsp = m_pDSP.load();
    if (dsp == nullptr) return false;
    if (m_pTimer == nullptr) m_pTimer = dsp->CreateTimer(this, 0, nullptr);
    return m_pTimer != nullptr;
}

void CQZDSPApp::DestroyTimer() {
    CQZDSP* dsp = m_pDSP.load();
    if (dsp != nullptr && m_pTimer != nullptr) dsp->DestroyTimer(m_pTimer);
    m_pTimer = nullptr;
}

bool CQZDSPApp::StartTimer(int32_t ms) {
    CQZDSP* dsp = m_pDSP.load();
    if (dsp == nullptr || m_pTimer == nullptr) return false;
    dsp->SetTimerCallback(m_pTimer, &CQZDSPApp::TimerCallback, this);
    dsp->StartTimer(m_pTimer, static_cast<uint32_t>(ms), 1);
    return true;
}

void CQZDSPApp::StopTimer() {
    CQZDSP* dsp = m_pDSP.load();
    if (dsp != nullptr && m_pTimer != nullptr) dsp->StopTimer(m_pTimer);
}

}  // namespace QZAPI
