#pragma once
// Playback and capture of the local sound card: 16-bit PCM, one channel,
// 8000 Hz, non-blocking. Backends: ALSA PCM devices, and memory devices for
// tests. A device object belongs to one thread at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qzplat {

constexpr int32_t kSoundRate = 8000;
constexpr int32_t kSoundBytesPerMs = 16;

struct SoundDeviceInfo {
    std::string description;
    std::string id;        // what Open* takes; empty for the default device
    bool primary = false;  // the system's default device
};

class PlaybackDevice {
public:
    virtual ~PlaybackDevice() = default;
    virtual bool Start() = 0;
    virtual void Stop() = 0;
    // Bytes written and not yet played.
    virtual int32_t QueuedBytes() = 0;
    // Bytes taken; fewer when the device buffer is full, 0 on failure.
    virtual int32_t Write(const uint8_t* data, int32_t bytes) = 0;
};

class CaptureDevice {
public:
    virtual ~CaptureDevice() = default;
    virtual bool Start() = 0;
    virtual void Stop() = 0;
    // Captured bytes up to capacity, whole samples only; 0 when none waits.
    virtual int32_t Read(uint8_t* data, int32_t capacity) = 0;
};

class SoundSystem {
public:
    virtual ~SoundSystem() = default;
    virtual std::vector<SoundDeviceInfo> PlaybackDevices() = 0;
    virtual std::vector<SoundDeviceInfo> CaptureDevices() = 0;
    // An empty id opens the default device; bufferMs sizes the device
    // buffer. Null when the device cannot be opened.
    virtual std::unique_ptr<PlaybackDevice> OpenPlayback(const std::string& id, int32_t bufferMs) = 0;
    virtual std::unique_ptr<CaptureDevice> OpenCapture(const std::string& id, int32_t bufferMs) = 0;
};

SoundSystem& AlsaSoundSystem();
// The same, for owners that keep a system by shared pointer.
std::shared_ptr<SoundSystem> SharedAlsaSoundSystem();

}  // namespace qzplat
