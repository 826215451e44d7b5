// The application controls a base channel makes and frees. The audio
// control belongs to the media engine, so a base channel makes none; the
// generic DTMF, tone and fax controls are made here, owned by this channel.
#include "telephony/CQZAudioControlInterface.h"
#include "telephony/CQZChannel.h"
#include "telephony/CQZDTMFControl.h"
#include "telephony/CQZFaxControl.h"
#include "telephony/CQZToneControl.h"

namespace QZAPI {

CQZAudioControlInterface* CQZChannel::CreateAudioControl() { return nullptr; }

void CQZChannel::DestroyAudioControl(CQZAudioControlInterface* control) { delete control; }

CQZDTMFControl* CQZChannel::CreateDTMFControl() {
    auto* control = new CQZDTMFControl();
    control->SetOwnerChannel(this);
    return control;
}

void CQZChannel::DestroyDTMFControl(CQZDTMFControl* control) { delete control; }

CQZFaxControl* CQZChannel::CreateFaxControl() {
    auto* control = new CQZFaxControl();
    control->SetOwnerChannel(this);
    return control;
}

void CQZChannel::DestroyFaxControl(CQZFaxControl* control) { delete control; }

CQZToneControl* CQZChannel::CreateToneControl() {
    auto* control = new CQZToneControl();
    control->SetOwnerChannel(this);
    return control;
}

void CQZChannel::DestroyToneControl(CQZToneControl* control) { delete control; }

void CQZChannel::StopApplicationControls() {
    if (m_pAudioControl != nullptr && m_pAudioControl->IsPlayingOrRecording()) {
        m_pAudioControl->StopAll();
    }
    if (m_pFaxControl != nullptr && m_pFaxControl->GetStatus() != 0) {
        m_pFaxControl->StopFax();
    }
    if (m_pDTMFControl != nullptr) {
        m_pDTMFControl->StopReceive();
    }
    if (m_pToneControl != nullptr) {
        m_pToneControl->Disable();
    }
}

} // namespace QZAPI
