/*
 * Presents each sound card as a Mixer built on ALSA simple elements. AlsaMixers turns an id into a
 * card number, opens and loads that card's mixer, and hands the handle to an AlsaMixer, which
 * closes it when destroyed. Lines are known by name only: each call looks the element up again
 * through Find, checks that it has the wanted control, and then converts between the card's own
 * range and 0 to 65535.
 */
#include "platform/mixer.h"

#include <alsa/asoundlib.h>

#include <cstring>

namespace qzplat {

namespace {

struct MixerHandleCloser {
    void operator()(snd_mixer_t* m) const { snd_mixer_close(m); }
};
using MixerHandle = std::unique_ptr<snd_mixer_t, MixerHandleCloser>;

// The cards in order: their numbers as ALSA counts them.
std::vector<int> Cards() {
    std::vector<int> cards;
    // Starting from -1 asks ALSA for the first card, and it sets -1 again after the last, which
    // ends the loop.
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) cards.push_back(card);
    return cards;
}

// Only the text is lowered, and only its ASCII letters, so part must already be in lower case.
bool ContainsNoCase(const std::string& text, const char* part) {
    std::string lower;
    for (char c : text) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower.find(part) != std::string::npos;
}

// Maps min to 0 and max to 65535, dropping the fraction: 50 in a range of 0 to 100 gives 3276750 /
// 100, so 32767. An empty range answers 0, which also avoids dividing by zero. The product is
// computed in long long because it can exceed a 32-bit long.
uint32_t ToScale(long value, long min, long max) {
    if (max <= min) return 0;
    const long long scaled = (static_cast<long long>(value) - min) * 65535 / (max - min);
    return static_cast<uint32_t>(scaled < 0 ? 0 : scaled > 65535 ? 65535 : scaled);
}

// The reverse mapping: 0 gives min and 65535 or more gives max. In a range of 0 to 100, 32768
// gives 50. The divisor is constant, so an empty range needs no check and simply gives min.
long FromScale(uint32_t value, long min, long max) {
    if (value > 65535) value = 65535;
    return min + static_cast<long>(static_cast<long long>(value) * (max - min) / 65535);
}

class AlsaMixer final : public Mixer {
public:
    explicit AlsaMixer(MixerHandle handle) : m_handle(std::move(handle)) {}

    std::optional<std::vector<MixerSource>> CaptureSources() override {
        std::vector<MixerSource> sources;
        for (snd_mixer_elem_t* e = snd_mixer_first_elem(m_handle.get()); e; e = snd_mixer_elem_next(e)) {
            if (!snd_mixer_selem_is_active(e)) continue;
            // A volume or a switch alone is enough to count as a capture source.
            if (!snd_mixer_selem_has_capture_volume(e) && !snd_mixer_selem_has_capture_switch(e)) continue;
            const std::string name = snd_mixer_selem_get_name(e);
            sources.push_back({name, ContainsNoCase(name, "mic")});
        }
        if (sources.empty()) return std::nullopt;
        return sources;
    }

    std::optional<std::string> SpeakerLine() override {
        // The order decides when a card has several of these: with both PCM and Master, Master is
        // chosen. Only when none has a playback volume does the search below take the first active
        // element that does.
        for (const char* preferred : {"Master", "Speaker", "PCM"}) {
            if (snd_mixer_elem_t* e = Find(preferred); e && snd_mixer_selem_has_playback_volume(e))
                return std::string(preferred);
        }
        for (snd_mixer_elem_t* e = snd_mixer_first_elem(m_handle.get()); e; e = snd_mixer_elem_next(e)) {
            if (snd_mixer_selem_is_active(e) && snd_mixer_selem_has_playback_volume(e))
                return std::string(snd_mixer_selem_get_name(e));
        }
        return std::nullopt;
    }

    bool HasVolume(const std::string& line, bool capture) override {
        snd_mixer_elem_t* e = Find(line);
        return e && (capture ? snd_mixer_selem_has_capture_volume(e) : snd_mixer_selem_has_playback_volume(e));
    }

    bool HasSwitch(const std::string& line, bool capture) override {
        snd_mixer_elem_t* e = Find(line);
        return e && (capture ? snd_mixer_selem_has_capture_switch(e) : snd_mixer_selem_has_playback_switch(e));
    }

    bool GetVolume(const std::string& line, bool capture, uint32_t& value) override {
        snd_mixer_elem_t* e = Find(line);
        // HasVolume also fails when the line is not found, so e is not null past this point. The
        // setter and the switch methods rely on the same check.
        if (!HasVolume(line, capture)) return false;
        long min = 0, max = 0, v = 0;
        // The front left channel stands for the whole line when reading; the setters write all
        // channels.
        const auto channel = SND_MIXER_SCHN_FRONT_LEFT;
        if (capture) {
            if (snd_mixer_selem_get_capture_volume_range(e, &min, &max) < 0 ||
                snd_mixer_selem_get_capture_volume(e, channel, &v) < 0)
                return false;
        } else if (snd_mixer_selem_get_playback_volume_range(e, &min, &max) < 0 ||
                   snd_mixer_selem_get_playback_volume(e, channel, &v) < 0) {
            return false;
        }
        // Written only on success, so a failed read leaves the caller's value as it was.
        value = ToScale(v, min, max);
        return true;
    }

    bool SetVolume(const std::string& line, bool capture, uint32_t value) override {
        snd_mixer_elem_t* e = Find(line);
        if (!HasVolume(line, capture)) return false;
        long min = 0, max = 0;
        if (capture) {
            return snd_mixer_selem_get_capture_volume_range(e, &min, &max) == 0 &&
                   snd_mixer_selem_set_capture_volume_all(e, FromScale(value, min, max)) == 0;
        }
        return snd_mixer_selem_get_playback_volume_range(e, &min, &max) == 0 &&
               snd_mixer_selem_set_playback_volume_all(e, FromScale(value, min, max)) == 0;
    }

    bool GetSwitch(const std::string& line, bool capture, bool& on) override {
        snd_mixer_elem_t* e = Find(line);
        if (!HasSwitch(line, capture)) return false;
        int v = 0;
        const auto channel = SND_MIXER_SCHN_FRONT_LEFT;
        if ((capture ? snd_mixer_selem_get_capture_switch(e, channel, &v)
                     : snd_mixer_selem_get_playback_switch(e, channel, &v)) < 0)
            return false;
        // An ALSA playback switch is on while sound plays: mute is its inverse.
        on = capture ? v != 0 : v == 0;
        return true;
    }

    bool SetSwitch(const std::string& line, bool capture, bool on) override {
        snd_mixer_elem_t* e = Find(line);
        if (!HasSwitch(line, capture)) return false;
        return (capture ? snd_mixer_selem_set_capture_switch_all(e, on ? 1 : 0)
                        : snd_mixer_selem_set_playback_switch_all(e, on ? 0 : 1)) == 0;
    }

private:
    snd_mixer_elem_t* Find(const std::string& line) {
        snd_mixer_selem_id_t* id = nullptr;
        // The id lives in this function's stack frame, so it needs no release and must not be kept
        // after the return.
        snd_mixer_selem_id_alloca(&id);
        // Elements are identified by name and index together; this asks for the first one of that
        // name.
        snd_mixer_selem_id_set_index(id, 0);
        snd_mixer_selem_id_set_name(id, line.c_str());
        return snd_mixer_find_selem(m_handle.get(), id);
    }

    MixerHandle m_handle;
};

class AlsaMixers final : public MixerSystem {
public:
    int32_t Count() override { return static_cast<int32_t>(Cards().size()); }

    std::string ProductName(int32_t id) override {
        // The cards are listed afresh on each call, so an id keeps its meaning only while the set
        // of cards stays the same.
        const std::vector<int> cards = Cards();
        if (id < 0 || id >= static_cast<int32_t>(cards.size())) return {};
        char* name = nullptr;
        if (snd_card_get_name(cards[static_cast<size_t>(id)], &name) < 0 || name == nullptr) return {};
        std::string text(name);
        // ALSA allocates the name with malloc and leaves it to the caller to free.
        free(name);
        return text;
    }

    std::unique_ptr<Mixer> Open(int32_t id) override {
        const std::vector<int> cards = Cards();
        if (id < 0 || id >= static_cast<int32_t>(cards.size())) return nullptr;
        snd_mixer_t* raw = nullptr;
        if (snd_mixer_open(&raw, 0) < 0) return nullptr;
        // Takes ownership before the steps that can fail, so each early return below closes the
        // mixer.
        MixerHandle handle(raw);
        // An id is a position, not a card number: with cards 0 and 2 present, id 1 opens hw:2.
        const std::string device = "hw:" + std::to_string(cards[static_cast<size_t>(id)]);
        if (snd_mixer_attach(raw, device.c_str()) < 0 || snd_mixer_selem_register(raw, nullptr, nullptr) < 0 ||
            snd_mixer_load(raw) < 0)
            return nullptr;
        return std::make_unique<AlsaMixer>(std::move(handle));
    }
};

}  // namespace

MixerSystem& AlsaMixerSystem() {
    static AlsaMixers system;
    return system;
}

}  // namespace qzplat
