/*
 * Parses WAV images, records play requests in memory and selects the process's sound player. The
 * parser walks the chunks until it meets the audio data and accepts it only if a usable format
 * came first. The selection reads an atomic pointer on each call, so installing another player
 * affects later calls, not references already handed out.
 */
#include "platform/sound_player.h"

#include <atomic>
#include <cstring>

namespace qzplat {
namespace {

// Assembled bytewise, so neither alignment nor host byte order matters.
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

std::atomic<SoundPlayer*> g_installed{nullptr};

}  // namespace

bool parse_sound_image(const uint8_t* image, size_t bytes, SoundImage* out) {
    if (image == nullptr || out == nullptr || bytes < 12 || memcmp(image, "RIFF", 4) != 0 ||
        memcmp(image + 8, "WAVE", 4) != 0)
        return false;
    SoundImage found;
    bool haveFormat = false;
    size_t offset = 12;
    while (offset + 8 <= bytes) {
        const uint8_t* chunk = image + offset;
        const uint32_t size = le32(chunk + 4);
        const size_t body = offset + 8;
        const size_t available = bytes - body;
        if (memcmp(chunk, "fmt ", 4) == 0) {
            // Offsets below count from the chunk header, so the format body starts at 8 and its 16
            // bytes end at 24.
            if (size < 16 || available < 16) return false;
            if (le16(chunk + 8) != 1) return false;
            found.channels = le16(chunk + 10);
            found.rate = le32(chunk + 12);
            found.bits = le16(chunk + 22);
            haveFormat = true;
        } else if (memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat || found.rate == 0 || (found.bits != 8 && found.bits != 16) ||
                (found.channels != 1 && found.channels != 2))
                return false;
            // Points into the caller's image, which must stay alive while the result is used.
            found.data = image + body;
            // A data size beyond the end of the image is cut to what is present; other chunks that
            // overrun are rejected below.
            found.bytes = size < available ? size : available;
            *out = found;
            return true;
        }
        if (size > available) return false;
        // Chunks are padded to even length: a body at 20 with size 5 puts the next header at 26.
        offset = body + size + (size & 1u);
    }
    return false;
}

bool MemorySoundPlayer::play(const uint8_t* image, size_t bytes, bool sync, bool loop) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Copies the image, so the caller may release it after the call.
    m_calls.push_back({false, sync, loop, std::vector<uint8_t>(image, image + bytes)});
    return true;
}

void MemorySoundPlayer::stop() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back({true, false, false, {}});
}

std::vector<MemorySoundPlayer::Call> MemorySoundPlayer::calls() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

SoundPlayer& system_sound_player() {
    if (SoundPlayer* installed = g_installed.load()) return *installed;
    // Built on the first call that finds no installed player, then kept.
    static std::unique_ptr<SoundPlayer> alsa = make_alsa_sound_player();
    return *alsa;
}

void set_system_sound_player(SoundPlayer* player) { g_installed.store(player); }

}  // namespace qzplat
