// The application controls a base channel makes and frees. The audio
// control belongs to the media engine, so a base channel makes none; the
// generic DTMF, tone and fax controls are made here once they exist.
#include "telephony/CQZAudioControlInterface.h"
#include "telephony/CQZChannel.h"

namespace QZAPI {

CQZAudioControlInterface* CQZChannel::CreateAudioControl() { return nullptr; }

void CQZChannel::DestroyAudioControl(CQZAudioControlInterface* control) { delete control; }

CQZDTMFControl* CQZChannel::CreateDTMFControl() { return nullptr; }

void CQZChannel::DestroyDTMFControl(CQZDTMFControl* /*control*/) {}

CQZFaxControl* CQZChannel::CreateFaxControl() { return nullptr; }

void CQZChannel::DestroyFaxControl(CQZFaxControl* /*control*/) {}

CQZToneControl* CQZChannel::CreateToneControl() { return nullptr; }

void CQZChannel::DestroyToneControl(CQZToneControl* /*control*/) {}

void CQZChannel::StopApplicationControls() {
    if (m_pAudioControl != nullptr && m_pAudioControl->IsPlayingOrRecording()) {
        m_pAudioControl->StopAll();
    }
}

} // namespace QZAPI
