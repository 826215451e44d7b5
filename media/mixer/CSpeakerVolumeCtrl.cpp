/*
 * Binds the shared volume control to a mixer's playback side, on the line the mixer reports as its
 * speaker. Init runs in these constructors so that its virtual FindLine call reaches this class.
 */
#include "media/mixer/CSpeakerVolumeCtrl.h"

namespace QZAPI {

CSpeakerVolumeCtrl::CSpeakerVolumeCtrl(void* window, const std::string& device, qzplat::MixerSystem& system)
    : CMixerVolumeCtrl(system, device, false) {
    Init(window);
}

CSpeakerVolumeCtrl::CSpeakerVolumeCtrl(void* window, int32_t mixerId, qzplat::MixerSystem& system)
    : CMixerVolumeCtrl(system, mixerId, false) {
    Init(window);
}

bool CSpeakerVolumeCtrl::FindLine(std::string& line) {
    qzplat::Mixer* mixer = GetMixer();
    if (mixer == nullptr) return false;
    const auto speaker = mixer->SpeakerLine();
    if (!speaker) return false;
    line = *speaker;
    return true;
}

}  // namespace QZAPI
