// The SIP channel's parts: call control, controls and the channel DSP.
#include "sip/CQZSIPAPIChan.h"

#include "base/config.h"
#include "media/dsp/CQZDSP.h"
#include "sip/CQZSIPAPICC.h"
#include "sip/CQZSIPAudioControl.h"
#include "sip/CQZSIPDTMFControl.h"
#include "sip/CQZSIPServer.h"
#include "sip/CQZSIPToneControl.h"
#include "telephony/CQZAudioControlInterface.h"
#include "telephony/CQZDTMFControl.h"

namespace QZSIPAPI {

using QZAPI::CQZDSPApp;
using QZAPI::GetConfigInt;

CQZSIPAPIChan::CQZSIPAPIChan() = default;

// Uninit clears each pointer as it frees what it points to, so running again here after an
// explicit Uninit finds nothing left to free.
CQZSIPAPIChan::~CQZSIPAPIChan() { Uninit(); }

// The call control comes first because the channel is useless without it: when none is made, Init
// returns before any other control exists.
bool CQZSIPAPIChan::Init() {
    QZAPI::CQZCallControl* control = CreateCallControl();
    if (control == nullptr) {
        WriteLog(QZAPI::QZ_LOG_ERROR, "No SIP call control could be made for this channel.");
        return false;
    }
    SetCallControl(control);
    // Null when the control made is not a SIP one. The channel still works through the base
    // pointer then, and the methods that use this one test it first.
    m_pSIPCallControl = dynamic_cast<CQZSIPAPICC*>(control);
    control->SetAutoAccept(GetConfigInt("qzsrv.sip.callcontrol.auto.acceptcall", 1));
    control->SetAutoRing(GetConfigInt("qzsrv.sip.callcontrol.auto.ringcall", 1));
    control->SetAutoAnswer(GetConfigInt("qzsrv.sip.callcontrol.auto.answercall", 0));
    control->SetAutoTransfer(GetConfigInt("qzsrv.sip.callcontrol.auto.transfercall", 1));
    SetDTMFControl(CreateDTMFControl());
    SetAudioControl(CreateAudioControl());
    SetToneControl(CreateToneControl());
    return true;
}

bool CQZSIPAPIChan::Open() {
    // The DSP stays in place even when Open returns false; Close or Uninit takes it down.
    SetDSP(CreateDSP());
    QZAPI::CQZCallControl* control = GetCallControl();
    return control != nullptr && control->OnOpen() != 0;
}

bool CQZSIPAPIChan::Close() {
    QZAPI::CQZCallControl* control = GetCallControl();
    // OnClose runs while the DSP still exists, and a failure there changes only the result: the
    // DSP is destroyed either way.
    const bool closed = control != nullptr && control->OnClose() != 0;
    DestroyDSP();
    return closed;
}

bool CQZSIPAPIChan::Uninit() {
    // The DSP goes first because the call control and the other controls are plugged into it and
    // must be unplugged while they still exist.
    DestroyDSP();
    if (QZAPI::CQZCallControl* control = GetCallControl()) {
        // The call goes: so does its entry in the server's id look-up.
        if (auto* server = dynamic_cast<CQZSIPServer*>(GetServer())) {
            server->GetConnectionMap().Remove(this);
        }
        // Both pointers are cleared before the control is destroyed, so neither getter hands out a
        // freed object.
        SetCallControl(nullptr);
        m_pSIPCallControl = nullptr;
        DestroyCallControl(control);
    }
    DestroyControls();
    return true;
}

void CQZSIPAPIChan::DestroyControls() {
    if (QZAPI::CQZAudioControlInterface* audio = GetAudioControl()) {
        SetAudioControl(nullptr);
        DestroyAudioControl(audio);
    }
    if (QZAPI::CQZDTMFControl* dtmf = GetDTMFControl()) {
        SetDTMFControl(nullptr);
        DestroyDTMFControl(dtmf);
    }
    if (QZAPI::CQZToneControl* tone = GetToneControl()) {
        SetToneControl(nullptr);
        DestroyToneControl(tone);
    }
}

QZAPI::CQZAudioControlInterface* CQZSIPAPIChan::CreateAudioControl() {
    auto* control = new CQZSIPAudioControl();
    control->SetOwnerChannel(this);
    return control;
}

QZAPI::CQZDTMFControl* CQZSIPAPIChan::CreateDTMFControl() {
    auto* control = new CQZSIPDTMFControl();
    control->SetOwnerChannel(this);
    return control;
}

QZAPI::CQZToneControl* CQZSIPAPIChan::CreateToneControl() {
    auto* control = new CQZSIPToneControl();
    control->SetOwnerChannel(this);
    return control;
}

// Built from the current controls on each call. CreateDSP and DestroyDSP both use it, so a control
// must not be swapped while a DSP exists, or the old one would never be unplugged.
std::array<CQZDSPApp*, 4> CQZSIPAPIChan::DSPApplications() const {
    // Frames reach the applications in this order: call, audio, DTMF, tone.
    return {
        dynamic_cast<CQZDSPApp*>(GetCallControl()),
        dynamic_cast<CQZDSPApp*>(GetAudioControl()),
        dynamic_cast<CQZDSPApp*>(GetDTMFControl()),
        dynamic_cast<CQZDSPApp*>(GetToneControl()),
    };
}

// Expects the previous DSP to be gone already: the assignment would free it without unplugging its
// applications.
QZAPI::CQZDSPInterface* CQZSIPAPIChan::CreateDSP() {
    m_pChannelDSP = std::make_unique<QZAPI::CQZDSP>(GetServer(), QZAPI::QZ_DSP_CHANNEL);
    m_pChannelDSP->SetWakeThread(m_pTimerThread);
    for (CQZDSPApp* app : DSPApplications()) {
        if (app != nullptr) {
            m_pChannelDSP->AddApp(app);
        }
    }
    return m_pChannelDSP.get();
}

void CQZSIPAPIChan::DestroyDSP() {
    // Close and Uninit both come here, so the second call finds nothing to do.
    if (m_pChannelDSP == nullptr) {
        return;
    }
    SetDSP(nullptr);
    // Its timers leave the DSP alone from here on.
    if (auto* dtmf = dynamic_cast<CQZSIPDTMFControl*>(GetDTMFControl())) dtmf->StopSending();
    for (CQZDSPApp* app : DSPApplications()) {
        if (app != nullptr) {
            m_pChannelDSP->RemoveApp(app);
        }
    }
    m_pChannelDSP.reset();
}

int32_t CQZSIPAPIChan::RunDSPTimers(uint32_t now) {
    if (m_pChannelDSP == nullptr || GetCallControl() == nullptr) {
        // The span then leaves this channel out of its due list until its next full pass.
        // Otherwise the result is relative to now: 20 at tick 1000 is filed as due at 1020.
        return QZAPI::CTimer::kNothingDue;
    }
    return m_pChannelDSP->Process(now);
}

void CQZSIPAPIChan::SetTimerThread(QZAPI::CBaseThread* thread) {
    // Kept for a DSP made later, so the span may call this before or after Open.
    m_pTimerThread = thread;
    if (m_pChannelDSP != nullptr) {
        m_pChannelDSP->SetWakeThread(thread);
    }
}

void CQZSIPAPIChan::OnConnectionIdChanged() {
    if (auto* server = dynamic_cast<CQZSIPServer*>(GetServer())) {
        server->GetConnectionMap().Update(this);
    }
}

void CQZSIPAPIChan::SetConferenceGroupMask(uint32_t mask) {
    // The mask is not stored: without a DSP it is dropped, and a DSP made later does not receive
    // it.
    if (m_pChannelDSP != nullptr) {
        m_pChannelDSP->SetConferenceGroupMask(mask);
    }
}

void CQZSIPAPIChan::OnCallMediaReports() {
    if (m_pSIPCallControl != nullptr) {
        m_pSIPCallControl->TakeMediaReports();
    }
}

void CQZSIPAPIChan::OnRelayedRTPPacket(const uint8_t* data, int32_t length, const char* sourceIP,
                                       uint16_t sourcePort) {
    if (m_pSIPCallControl != nullptr) {
        m_pSIPCallControl->OnRelayedRTPPacket(data, length, sourceIP, sourcePort);
    }
}

void CQZSIPAPIChan::SetVolumeGains(float inputGain, float outputGain) {
    // The lock keeps two callers from mixing their pairs. The frame tick reads each gain without
    // it, so it may briefly see one new value beside one old.
    QZAPI::CMutexLock lock(GetChannelMutex());
    m_fReceivedGain = inputGain;
    m_fSentGain = outputGain;
}

} // namespace QZSIPAPI
