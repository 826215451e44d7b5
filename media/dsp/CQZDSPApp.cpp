#include "media/dsp/CQZDSPApp.h"

#include "media/dsp/CQZDSP.h"
#include "media/dsp/CQZMediaPipeEx.h"

namespace QZAPI {

CQZDSPApp::~CQZDSPApp() {
    // An application deleted while still on a DSP's list leaves it first.
    if (m_pDSP != nullptr) m_pDSP->RemoveApp(this);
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

CQZMediaPipeEx* CQZDSPApp::GetInputPipe() { return m_pDSP != nullptr ? m_pDSP->GetInputPipe() : nullptr; }
CQZMediaPipeEx* CQZDSPApp::GetOutputPipe() { return m_pDSP != nullptr ? m_pDSP->GetOutputPipe() : nullptr; }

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
    if (m_pDSP == nullptr) return false;
    if (m_pTimer == nullptr) m_pTimer = m_pDSP->CreateTimer(this, 0, nullptr);
    return m_pTimer != nullptr;
}

void CQZDSPApp::DestroyTimer() {
    if (m_pDSP != nullptr && m_pTimer != nullptr) m_pDSP->DestroyTimer(m_pTimer);
    m_pTimer = nullptr;
}

bool CQZDSPApp::StartTimer(int32_t ms) {
    if (m_pDSP == nullptr || m_pTimer == nullptr) return false;
    m_pDSP->SetTimerCallback(m_pTimer, &CQZDSPApp::TimerCallback, this);
    m_pDSP->StartTimer(m_pTimer, static_cast<uint32_t>(ms), 1);
    return true;
}

void CQZDSPApp::StopTimer() {
    if (m_pDSP != nullptr && m_pTimer != nullptr) m_pDSP->StopTimer(m_pTimer);
}

}  // namespace QZAPI
