#pragma once
// Sound devices held in memory, for tests: the speaker keeps every byte
// written to it and plays them out at 16 bytes per millisecond of its clock;
// the microphone hands out a prepared signal (then silence) at the same
// rate. The clock is the monotonic tick unless a test sets its own.
#include <functional>
#include <mutex>

#include "platform/sound_device.h"

namespace qzplat {

struct MemorySoundState {
    std::mutex mutex;
    std::vector<uint8_t> played;      // every byte written to the speaker
    std::vector<uint8_t> microphone;  // what the microphone will capture
    bool playbackOpen = false;
    bool captureOpen = false;
};

class MemorySoundSystem final : public SoundSystem {
public:
    explicit MemorySoundSystem(std::function<uint32_t()> clock = {});

    std::shared_ptr<MemorySoundState> state = std::make_shared<MemorySoundState>();
    std::vector<SoundDeviceInfo> playbackList{{"Memory Speaker", "", true}};
    std::vector<SoundDeviceInfo> captureList{{"Memory Microphone", "", true}};
    bool failOpen = false;  // every open fails, as on a machine without a card

    std::vector<SoundDeviceInfo> PlaybackDevices() override { return playbackList; }
    std::vector<SoundDeviceInfo> CaptureDevices() override { return captureList; }
    std::unique_ptr<PlaybackDevice> OpenPlayback(const std::string& id, int32_t bufferMs) override;
    std::unique_ptr<CaptureDevice> OpenCapture(const std::string& id, int32_t bufferMs) override;

    // The last ids opened, so tests see which device was chosen.
    std::string lastPlaybackId, lastCaptureId;

private:
    std::function<uint32_t()> m_clock;
};

}  // namespace qzplat
