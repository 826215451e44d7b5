#pragma once
// The system's player of short sounds held in memory (WAV images): one sound
// at a time, a new one stops the current one. Backends: ALSA on the
// "default" device, and a memory backend that only records what it was asked
// (for tests and machines without a sound card).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace qzplat {

class SoundPlayer {
  public:
    virtual ~SoundPlayer() = default;
    // Plays the image: on the caller's thread when sync, else on a worker,
    // repeating until stopped when loop. False when it did not start.
    virtual bool play(const uint8_t* image, size_t bytes, bool sync, bool loop) = 0;
    // Stops the current sound; nothing when none plays.
    virtual void stop() = 0;
};

// The PCM content of a WAV image: tag 1, 8-bit unsigned or 16-bit signed,
// one or two channels, any rate. False for anything else.
struct SoundImage {
    uint32_t rate = 0;
    uint16_t channels = 0;
    uint16_t bits = 0;
    const uint8_t* data = nullptr;
    size_t bytes = 0;
};
bool parse_sound_image(const uint8_t* image, size_t bytes, SoundImage* out);

// Records every call; plays nothing. Thread-safe.
class MemorySoundPlayer : public SoundPlayer {
  public:
    struct Call {
        bool stop;
        bool sync;
        bool loop;
        std::vector<uint8_t> image;
    };
    bool play(const uint8_t* image, size_t bytes, bool sync, bool loop) override;
    void stop() override;
    std::vector<Call> calls();

  private:
    std::mutex m_mutex;
    std::vector<Call> m_calls;
};

// ALSA's "default" PCM at the image's own format; the plug layer converts.
std::unique_ptr<SoundPlayer> make_alsa_sound_player();

// The process's player: the ALSA one unless a test installed another.
SoundPlayer& system_sound_player();
// Installs a player (null: back to ALSA); the object must outlive its use.
void set_system_sound_player(SoundPlayer* player);

}  // namespace qzplat
