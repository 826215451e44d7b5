#pragma once
// What the microphone and speaker volume controls share: the chosen mixer
// of the system, opened once, and the line and control they found on it.
// Owned by the environment; used from the host's and the command threads
// under the environment's own serialisation.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/mixer.h"

namespace QZAPI {

class CMixerVolumeCtrl {
public:
    virtual ~CMixerVolumeCtrl() = default;
    CMixerVolumeCtrl(const CMixerVolumeCtrl&) = delete;
    CMixerVolumeCtrl& operator=(const CMixerVolumeCtrl&) = delete;

    // Opens the mixer, then finds the volume control (read once) and the
    // switch (speaker mute, microphone on/off) of the line.
    bool Init(void* window);
    // Counts the mixers; with at least one, opens the chosen one. False when
    // that fails; true, without a mixer, when the system has none.
    bool Open(void* window);
    bool GetVolume(uint32_t& value);
    bool SetVolume(uint32_t value);
    uint32_t GetVolumeMin() const { return kVolumeMin; }
    uint32_t GetVolumeMax() const { return kVolumeMax; }
    // True when closed or never opened.
    bool Close();
    bool IsOpen() const { return m_mixer != nullptr; }

    int32_t GetMixerId() const { return m_mixerId; }
    int32_t GetMixerCount() const { return m_mixerCount; }
    const std::string& GetProductName() const { return m_productName; }
    const std::string& GetLineName() const { return m_lineName; }
    const std::string& GetControlName() const { return m_controlName; }

protected:
    // Mixer 0, or the first whose product name contains the device text.
    // capture: the controls are on the capture side of their line.
    CMixerVolumeCtrl(qzplat::MixerSystem& system, const std::string& device, bool capture);
    CMixerVolumeCtrl(qzplat::MixerSystem& system, int32_t mixerId, bool capture);

    // The line whose controls this object uses; false when the mixer has none.
    virtual bool FindLine(std::string& line) = 0;
    virtual const char* VolumeControlName() const = 0;

    qzplat::Mixer* GetMixer() const { return m_mixer.get(); }
    bool GetSwitch(bool& on);
    bool SetSwitch(bool on);

    static constexpr uint32_t kVolumeMin = 0;
    static constexpr uint32_t kVolumeMax = 65535;

private:
    static constexpr size_t kNameMax = 79;

    bool FindVolumeControl();
    bool FindSwitchControl();

    qzplat::MixerSystem& m_system;
    std::unique_ptr<qzplat::Mixer> m_mixer;
    std::string m_productName;
    int32_t m_mixerCount = 0;
    int32_t m_mixerId = 0;
    std::string m_lineName;
    std::string m_controlName;
    bool m_capture;
    std::string m_line;
    bool m_hasVolume = false;
    bool m_hasSwitch = false;
};

}  // namespace QZAPI
