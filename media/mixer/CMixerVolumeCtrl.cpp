/*
 * Picks a mixer by id or product name, opens it and remembers which controls its line offers. A
 * subclass constructor calls Init, which opens the mixer and asks the subclass for the line; the
 * get and set calls then work on that line and side. They return false while the mixer or the
 * control is absent.
 */
#include "media/mixer/CMixerVolumeCtrl.h"

namespace QZAPI {

CMixerVolumeCtrl::CMixerVolumeCtrl(qzplat::MixerSystem& system, const std::string& device, bool capture)
    : m_system(system), m_capture(capture) {
    if (device.empty()) return;
    const int32_t count = m_system.Count();
    for (int32_t id = 0; id < count; ++id) {
        if (m_system.ProductName(id).find(device) != std::string::npos) {
            m_mixerId = id;
            return;
        }
    }
}

CMixerVolumeCtrl::CMixerVolumeCtrl(qzplat::MixerSystem& system, int32_t mixerId, bool capture)
    : m_system(system), m_mixerId(mixerId), m_capture(capture) {}

// The result speaks for the switch alone: a line with a volume but no switch gives false, yet
// GetVolume and SetVolume still work.
bool CMixerVolumeCtrl::Init(void* window) {
    if (!Open(window)) return false;
    if (FindVolumeControl()) {
        uint32_t value = 0;
        GetVolume(value);
    }
    return FindSwitchControl();
}

bool CMixerVolumeCtrl::FindVolumeControl() {
    std::string line;
    // FindLine must come first, as it fails without an open mixer and so keeps m_mixer from being
    // used while null.
    if (!FindLine(line) || !m_mixer->HasVolume(line, m_capture)) return false;
    m_line = line;
    m_hasVolume = true;
    m_lineName = line.substr(0, kNameMax);
    m_controlName = std::string(VolumeControlName()).substr(0, kNameMax);
    return true;
}

bool CMixerVolumeCtrl::FindSwitchControl() {
    std::string line;
    if (!FindLine(line) || !m_mixer->HasSwitch(line, m_capture)) return false;
    m_line = line;
    m_hasSwitch = true;
    return true;
}

bool CMixerVolumeCtrl::GetVolume(uint32_t& value) {
    // Close leaves m_hasVolume set, so the mixer pointer has to be tested as well.
    return m_mixer && m_hasVolume && m_mixer->GetVolume(m_line, m_capture, value);
}

bool CMixerVolumeCtrl::SetVolume(uint32_t value) {
    return m_mixer && m_hasVolume && m_mixer->SetVolume(m_line, m_capture, value);
}

bool CMixerVolumeCtrl::GetSwitch(bool& on) {
    return m_mixer && m_hasSwitch && m_mixer->GetSwitch(m_line, m_capture, on);
}

bool CMixerVolumeCtrl::SetSwitch(bool on) {
    return m_mixer && m_hasSwitch && m_mixer->SetSwitch(m_line, m_capture, on);
}

bool CMixerVolumeCtrl::Open(void* /*window*/) {
    m_mixerCount = m_system.Count();
    // Having no mixer is not an error: m_mixer stays null and the later control calls fail one by
    // one.
    if (m_mixerCount <= 0) return true;
    m_mixer = m_system.Open(m_mixerId);
    if (!m_mixer) return false;
    m_productName = m_system.ProductName(m_mixerId).substr(0, kNameMax);
    return true;
}

bool CMixerVolumeCtrl::Close() {
    m_mixer.reset();
    return true;
}

}  // namespace QZAPI
