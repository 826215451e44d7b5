/*
 * Binds the shared volume control to a mixer's capture side, preferring a microphone source as its
 * line. Init runs in these constructors because the virtual FindLine it needs would not reach this
 * class from the base constructor.
 */
#include "media/mixer/CMicVolumeCtrl.h"

namespace QZAPI {

CMicVolumeCtrl::CMicVolumeCtrl(void* window, const std::string& device, qzplat::MixerSystem& system)
    : CMixerVolumeCtrl(system, device, true) {
    Init(window);
}

CMicVolumeCtrl::CMicVolumeCtrl(void* window, int32_t mixerId, qzplat::MixerSystem& system)
    : CMixerVolumeCtrl(system, mixerId, true) {
    Init(window);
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

}  // namespace QZAPI
