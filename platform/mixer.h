#pragma once
// Sound-card mixers as the volume controls need them: the capture sources
// of each mixer in their order, the speaker line, and each line's volume
// (scaled to 0..65535) and switch. Backends: ALSA simple mixer elements, and
// a memory mixer for tests. A mixer object belongs to one thread at a time.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qzplat {

struct MixerSource {
    std::string name;
    bool microphone = false;  // the source is a microphone input
};

class Mixer {
public:
    virtual ~Mixer() = default;

    // The sources of the capture (recording) destination in mixer order;
    // nullopt when the mixer has no capture destination.
    virtual std::optional<std::vector<MixerSource>> CaptureSources() = 0;
    // The line that feeds the speakers; nullopt when there is none.
    virtual std::optional<std::string> SpeakerLine() = 0;

    virtual bool HasVolume(const std::string& line, bool capture) = 0;
    virtual bool HasSwitch(const std::string& line, bool capture) = 0;
    // Volume 0..65535 for all channels of the line.
    virtual bool GetVolume(const std::string& line, bool capture, uint32_t& value) = 0;
    virtual bool SetVolume(const std::string& line, bool capture, uint32_t value) = 0;
    // Capture: on records, off does not. Playback: on is mute.
    virtual bool GetSwitch(const std::string& line, bool capture, bool& on) = 0;
    virtual bool SetSwitch(const std::string& line, bool capture, bool on) = 0;
};

// The mixers of the system, in id order.
class MixerSystem {
public:
    virtual ~MixerSystem() = default;
    virtual int32_t Count() = 0;
    // Empty for an id out of range.
    virtual std::string ProductName(int32_t id) = 0;
    // Null when the mixer cannot be opened.
    virtual std::unique_ptr<Mixer> Open(int32_t id) = 0;
};

// The ALSA mixers: one per sound card, in card order.
MixerSystem& AlsaMixerSystem();

}  // namespace qzplat
