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

    // Opens the mixer, then finds the volume control (read once) and the
    // mute control of the speaker line.
    bool Init(void* window);
    bool GetVolume(uint32_t& value);
    bool SetVolume(uint32_t value);
    bool GetMuteStatus(bool& muted);
    bool SetMuteStatus(bool muted);

    uint32_t GetVolumeMin() const { return kVolumeMin; }
    uint32_t GetVolumeMax() const { return kVolumeMax; }

private:
    bool FindVolumeControl();
    bool FindMuteControl();

    std::string m_line;
    bool m_hasVolume = false;
    bool m_hasMute = false;
};

}  // namespace QZAPI
