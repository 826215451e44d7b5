#pragma once
// The microphone's volume and on/off switch on the capture side of a mixer.
#include "media/mixer/CMixerVolumeCtrl.h"

namespace QZAPI {

class CMicVolumeCtrl : public CMixerVolumeCtrl {
public:
    CMicVolumeCtrl(void* window, const std::string& device,
                   qzplat::MixerSystem& system = qzplat::AlsaMixerSystem());
    CMicVolumeCtrl(void* window, int32_t mixerId, qzplat::MixerSystem& system = qzplat::AlsaMixerSystem());

    bool SetOnOff(bool on) { return SetSwitch(on); }

protected:
    // The source of the capture destination that is a microphone, else the
    // last one walked; false when the mixer has no capture destination.
    bool FindLine(std::string& line) override;
    const char* VolumeControlName() const override { return "Capture Volume"; }
};

}  // namespace QZAPI
