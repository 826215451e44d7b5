#include "media/mixer/CMixerVolumeCtrl.h"

namespace QZAPI {

CMixerVolumeCtrl::CMixerVolumeCtrl(qzplat::MixerSystem& system, const std::string& device)
    : m_system(system) {
    if (device.empty()) return;
    const int32_t count = m_system.Count();
    for (int32_t id = 0; id < count; ++id) {
        if (m_system.ProductName(id).find(device) != std::string::npos) {
            m_mixerId = id;
            return;
        }
    }
}

CMixerVolumeCtrl::CMixerVolumeCtrl(qzplat::MixerSystem& system, int32_t mixerId)
    : m_system(system), m_mixerId(mixerId) {}

bool CMixerVolumeCtrl::Open(void* /*window*/) {
    m_mixerCount = m_system.Count();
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

void CMixerVolumeCtrl::SetFound(const std::string& line, const char* control) {
    m_lineName = line.substr(0, kNameMax);
    m_controlName = std::string(control).substr(0, kNameMax);
}

}  // namespace QZAPI
