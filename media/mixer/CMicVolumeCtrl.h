#pragma once
// The microphone's volume and on/off switch on the capture side of a mixer.
#include "media/mixer/CMixerVolumeCtrl.h"

namespace QZAPI {

class CMicVolumeCtrl : public CMixerVolumeCtrl {
public:
    CMicVolumeCtrl(void* window, const std::string& device,
                   qzplat::MixerSystem& system = qzplat::AlsaMixerSystem());
    CMicVolumeCtrl(void* window, int32_t mixerId, qzplat::MixerSystem& system = qzplat::AlsaMixerSystem());

    // Opens the mixer, then finds the volume control (read once) and the
    // on/off control of the microphone line.
    bool Init(void* window);
    bool GetVolume(uint32_t& value);
    bool SetVolume(uint32_t value);
    bool SetOnOff(bool on);

    uint32_t GetVolumeMin() const { return kVolumeMin; }
    uint32_t GetVolumeMax() const { return kVolumeMax; }

private:
    // The source of the capture destination that is a microphone, else the
    // last one walked; false when the mixer has no capture destination.
    bool FindLine(std::string& line);
    bool FindVolumeControl();
    bool FindOnOffControl();

    std::string m_line;
    bool m_hasVolume = false;
    bool m_hasOnOff = false;
};

}  // namespace QZAPI
