/*
 * Implements the mixer interface over plain structures instead of hardware. Opening an id gives a
 * MemoryMixer that shares the state stored in the system's list, so a change made through one
 * mixer is seen by others opened from the same id and by a test that reads the state directly.
 * Nothing here locks.
 */
#include "platform/mixer_memory.h"

namespace qzplat {

namespace {

class MemoryMixer final : public Mixer {
public:
    explicit MemoryMixer(std::shared_ptr<MemoryMixerState> state) : m_state(std::move(state)) {}

    std::optional<std::vector<MixerSource>> CaptureSources() override {
        // A mixer with capture but no sources answers an empty list, which differs from nullopt.
        if (!m_state->hasCapture) return std::nullopt;
        return m_state->captureSources;
    }
    std::optional<std::string> SpeakerLine() override { return m_state->speakerLine; }

    bool HasVolume(const std::string& line, bool capture) override {
        const MemoryMixerLine* l = Find(line, capture);
        return l != nullptr && l->hasVolume;
    }
    bool HasSwitch(const std::string& line, bool capture) override {
        const MemoryMixerLine* l = Find(line, capture);
        return l != nullptr && l->hasSwitch;
    }
    bool GetVolume(const std::string& line, bool capture, uint32_t& value) override {
        MemoryMixerLine* l = Find(line, capture);
        if (l == nullptr || !l->hasVolume) return false;
        value = l->volume;
        return true;
    }
    bool SetVolume(const std::string& line, bool capture, uint32_t value) override {
        MemoryMixerLine* l = Find(line, capture);
        if (l == nullptr || !l->hasVolume) return false;
        // Clamped to the top of the scale, so 70000 is stored as 65535.
        l->volume = value > 65535 ? 65535 : value;
        return true;
    }
    bool GetSwitch(const std::string& line, bool capture, bool& on) override {
        MemoryMixerLine* l = Find(line, capture);
        if (l == nullptr || !l->hasSwitch) return false;
        // The flag is kept in the interface's own sense, so a playback line needs no inversion:
        // true is mute.
        on = l->on;
        return true;
    }
    bool SetSwitch(const std::string& line, bool capture, bool on) override {
        MemoryMixerLine* l = Find(line, capture);
        if (l == nullptr || !l->hasSwitch) return false;
        l->on = on;
        return true;
    }

private:
    // Playback and capture of one name are separate entries, so setting one leaves the other
    // alone. The lookup does not create missing lines, and the pointer it returns goes into the
    // shared state, so writes through it last.
    MemoryMixerLine* Find(const std::string& line, bool capture) {
        auto it = m_state->lines.find({line, capture});
        return it == m_state->lines.end() ? nullptr : &it->second;
    }
    std::shared_ptr<MemoryMixerState> m_state;
};

}  // namespace

std::string MemoryMixerSystem::ProductName(int32_t id) {
    if (id < 0 || id >= Count()) return {};
    return mixers[static_cast<size_t>(id)]->productName;
}

std::unique_ptr<Mixer> MemoryMixerSystem::Open(int32_t id) {
    if (id < 0 || id >= Count()) return nullptr;
    // The new mixer holds its own reference, so the state outlives its removal from the list.
    return std::make_unique<MemoryMixer>(mixers[static_cast<size_t>(id)]);
}

}  // namespace qzplat
