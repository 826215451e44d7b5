#pragma once
// A mixer system held in memory, for tests: mixers with named capture
// sources and a speaker line, each line with an optional volume and switch.
#include <map>

#include "platform/mixer.h"

namespace qzplat {

struct MemoryMixerLine {
    bool hasVolume = true;
    bool hasSwitch = true;
    uint32_t volume = 0;
    bool on = false;
};

struct MemoryMixerState {
    std::string productName;
    bool hasCapture = true;
    std::vector<MixerSource> captureSources;
    std::optional<std::string> speakerLine;
    // Keyed by line name and direction (true for capture).
    std::map<std::pair<std::string, bool>, MemoryMixerLine> lines;
};

class MemoryMixerSystem final : public MixerSystem {
public:
    // The states stay owned here; the mixers opened from them share them.
    std::vector<std::shared_ptr<MemoryMixerState>> mixers;

    int32_t Count() override { return static_cast<int32_t>(mixers.size()); }
    std::string ProductName(int32_t id) override;
    std::unique_ptr<Mixer> Open(int32_t id) override;
};

}  // namespace qzplat
