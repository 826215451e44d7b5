#pragma once
// The local sound card over the platform's sound devices: a playback device
// kept a few frames ahead and a capture device drained every tick. Threads
// and locking as CQZSIPSoundApp.
#include "media/localsound/CQZSIPSoundApp.h"
#include "platform/sound_device.h"

namespace QZSIPAPI {

class CQZDXSoundApp : public CQZSIPSoundApp {
public:
    // Null: the ALSA devices.
    explicit CQZDXSoundApp(std::shared_ptr<qzplat::SoundSystem> system = nullptr);
    ~CQZDXSoundApp() override;

    // Keeps the format and frame time, then opens the devices.
    bool Open(void* window, int32_t code, int32_t sample, int32_t bits, int32_t frameMs) override;
    void ReleaseDevices() override;
    bool InitDevices(void* window) override;
    bool Reinit(void* window) override;
    bool Start() override;
    void Stop() override;
    void RenderTick() override;
    void CaptureTick() override;

    const qzplat::SoundSystem* GetSoundSystem() const { return m_System.get(); }
    bool HasDevices() const { return m_pPlaybackDevice != nullptr && m_pCaptureDevice != nullptr; }

private:
    static constexpr int32_t kAheadFrames = 5;
    static constexpr int32_t kRenderBacklogFrames = 10;
    static constexpr int32_t kWorkFrames = 5;

    // The device id for a setting: one or two digits index the list, other
    // text is looked for in the descriptions; empty for the default device.
    std::string ChooseDevice(const std::vector<qzplat::SoundDeviceInfo>& devices, const std::string& setting,
                             const char* kind, const char* verb);
    void MakeEchoCanceller();
    void MakeGainControls();
    // One frame of received audio as 16-bit linear, or silence.
    bool TakeRenderFrame(int16_t* frame, int32_t samples);
    void ToServerFormat(const int16_t* frame, int32_t samples, uint8_t* out, int32_t& bytes);

    std::shared_ptr<qzplat::SoundSystem> m_System;
    std::unique_ptr<qzplat::PlaybackDevice> m_pPlaybackDevice;
    std::unique_ptr<qzplat::CaptureDevice> m_pCaptureDevice;
};

}  // namespace QZSIPAPI
