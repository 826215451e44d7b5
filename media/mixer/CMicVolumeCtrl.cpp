#include "media/mixer/CMicVolumeCtrl.h"

namespace QZAPI {

CMicVolumeCtrl::CMicVolumeCtrl(void* window, const std::string& device, qzplat::MixerSystem& system)
    : CMixerVolumeCtrl(system, device) {
    Init(window);
}

CMicVolumeCtrl::CMicVolumeCtrl(void* window, int32_t mixerId, qzplat::MixerSystem& system)
    : CMixerVolumeCtrl(system, mixerId) {
    Init(window);
}

bool CMicVolumeCtrl::Init(void* window) {
    if (!Open(window)) return false;
    if (FindVolumeControl()) {
        uint32_t value = 0;
        GetVolume(value);
    }
    return FindOnOffControl();
}

bool CMicVolumeCtrl::FindLine(std::string& line) {
    qzplat::Mixer* mixer = GetMixer();
    if (mixer == nullptr) return false;
    const auto sources = mixer->CaptureSources();
    if (!sources || sources->empty()) return false;
    for (const qzplat::MixerSource& source : *sources) {
        line = source.name;
        if (source.microphone) break;
    }
    return true;
}

bool CMicVolumeCtrl::FindVolumeControl() {
    std::string line;
    if (!FindLine(line) || !GetMixer()->HasVolume(line, true)) return false;
    m_line = line;
    m_hasVolume = true;
    SetFound(line, "Capture Volume");
    return true;
}

bool CMicVolumeCtrl::FindOnOffControl() {
    std::string line;
    if (!FindLine(line) || !GetMixer()->HasSwitch(line, true)) return false;
    m_line = line;
    m_hasOnOff = true;
    return true;
}

bool CMicVolumeCtrl::GetVolume(uint32_t& value) {
    return IsOpen() && m_hasVolume && GetMixer()->GetVolume(m_line, true, value);
}

bool CMicVolumeCtrl::SetVolume(uint32_t value) {
    return IsOpen() && m_hasVolume && GetMixer()->SetVolume(m_line, true, value);
}

bool CMicVolumeCtrl::SetOnOff(bool on) {
    return IsOpen() && m_hasOnOff && GetMixer()->SetSwitch(m_line, true, on);
}

}  // namespace QZAPI
