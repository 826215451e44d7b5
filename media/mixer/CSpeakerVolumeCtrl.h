#pragma once
// The speakers' volume and mute on the playback side of a mixer.
#include "media/mixer/CMixerVolumeCtrl.h"

namespace QZAPI {

class CSpeakerVolumeCtrl : public CMixerVolumeCtrl {
public:
    CSpeakerVolumeCtrl(void* window, const std::string& device,
                       qzplat::MixerSystem& system = qzplat::AlsaMixerSystem());
    CSpeakerVolumeCtrl(void* window, int32_t mixerId,
                       qzplat::MixerSystem& system = qzplat::AlsaMixerSystem());

    bool GetMuteStatus(bool& muted) { return GetSwitch(muted); }
    bool SetMuteStatus(bool muted) { return SetSwitch(muted); }

protected:
    bool FindLine(std::string& line) override;
    const char* VolumeControlName() const override { return "Playback Volume"; }
};

}  // namespace QZAPI
