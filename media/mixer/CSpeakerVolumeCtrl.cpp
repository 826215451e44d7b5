#include "media/mixer/CSpeakerVolumeCtrl.h"

namespace QZAPI {

CSpeakerVolumeCtrl::CSpeakerVolumeCtrl(void* window, const std::string& device, qzplat::MixerSystem& system)
    : CMixerVolumeCtrl(system, device) {
    Init(window);
}

CSpeakerVolumeCtrl::CSpeakerVolumeCtrl(void* window, int32_t mixerId, qzplat::MixerSystem& system)
    : CMixerVolumeCtrl(system, mixerId) {
    Init(window);
}

bool CSpeakerVolumeCtrl::Init(void* window) {
    if (!Open(window)) return false;
    if (FindVolumeControl()) {
        uint32_t value = 0;
        GetVolume(value);
    }
    return FindMuteControl();
}

bool CSpeakerVolumeCtrl::FindVolumeControl() {
    qzplat::Mixer* mixer = GetMixer();
    if (mixer == nullptr) return false;
    const auto line = mixer->SpeakerLine();
    if (!line || !mixer->HasVolume(*line, false)) return false;
    m_line = *line;
    m_hasVolume = true;
    SetFound(*line, "Playback Volume");
    return true;
}

bool CSpeakerVolumeCtrl::FindMuteControl() {
    qzplat::Mixer* mixer = GetMixer();
    if (mixer == nullptr) return false;
    const auto line = mixer->SpeakerLine();
    if (!line || !mixer->HasSwitch(*line, false)) return false;
    m_line = *line;
    m_hasMute = true;
    return true;
}

bool CSpeakerVolumeCtrl::GetVolume(uint32_t& value) {
    return IsOpen() && m_hasVolume && GetMixer()->GetVolume(m_line, false, value);
}

bool CSpeakerVolumeCtrl::SetVolume(uint32_t value) {
    return IsOpen() && m_hasVolume && GetMixer()->SetVolume(m_line, false, value);
}

bool CSpeakerVolumeCtrl::GetMuteStatus(bool& muted) {
    return IsOpen() && m_hasMute && GetMixer()->GetSwitch(m_line, false, muted);
}

bool CSpeakerVolumeCtrl::SetMuteStatus(bool muted) {
    return IsOpen() && m_hasMute && GetMixer()->SetSwitch(m_line, false, muted);
}

}  // namespace QZAPI
