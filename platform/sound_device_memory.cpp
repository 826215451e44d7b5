/*
 * Simulates a sound card by arithmetic on a clock, with no thread of its own: each call works out
 * from the elapsed ticks how many bytes should have been played or captured. The sound system
 * passes its shared state and clock to the devices it opens, so the recorded audio outlives them.
 * Start must precede reads and writes, and it resets the device's position.
 */
#include "platform/sound_device_memory.h"

#include <algorithm>

#include "platform/tick.h"

namespace qzplat {

namespace {

class MemoryPlayback final : public PlaybackDevice {
public:
    MemoryPlayback(std::shared_ptr<MemorySoundState> state, std::function<uint32_t()> clock, int32_t bufferMs)
        : m_state(std::move(state)), m_clock(std::move(clock)), m_capacity(bufferMs * kSoundBytesPerMs) {}

    bool Start() override {
        m_started = true;
        m_start = m_clock();
        m_written = 0;
        return true;
    }
    void Stop() override { m_started = false; }

    int32_t QueuedBytes() override {
        if (!m_started) return 0;
        // 10 ms after Start, 160 bytes count as played; if 480 were written, 320 are still queued.
        const int64_t consumed = static_cast<int64_t>(tick_elapsed(m_clock(), m_start)) * kSoundBytesPerMs;
        return static_cast<int32_t>(std::max<int64_t>(0, m_written - consumed));
    }

    int32_t Write(const uint8_t* data, int32_t bytes) override {
        if (!m_started || bytes <= 0) return 0;
        // The device plays silence while it has nothing queued.
        const int64_t consumed = static_cast<int64_t>(tick_elapsed(m_clock(), m_start)) * kSoundBytesPerMs;
        // Skips the position over the silent gap. Otherwise audio written after a pause would
        // count as already played and the buffer would seem to have extra room.
        if (m_written < consumed) m_written = consumed;
        const int32_t room = std::max(0, m_capacity - QueuedBytes());
        // Clearing the lowest bit keeps whole 16-bit samples: 321 becomes 320.
        const int32_t taken = std::min(room, bytes) & ~1;
        // The mutex guards the vectors shared with the test; the counters belong to the device's
        // own thread.
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->played.insert(m_state->played.end(), data, data + taken);
        m_written += taken;
        return taken;
    }

private:
    std::shared_ptr<MemorySoundState> m_state;
    std::function<uint32_t()> m_clock;
    int32_t m_capacity;
    bool m_started = false;
    uint32_t m_start = 0;
    // Position on the playback timeline in bytes, skipped silence included, so it can exceed the
    // number of bytes accepted.
    int64_t m_written = 0;
};

class MemoryCapture final : public CaptureDevice {
public:
    MemoryCapture(std::shared_ptr<MemorySoundState> state, std::function<uint32_t()> clock)
        : m_state(std::move(state)), m_clock(std::move(clock)) {}

    bool Start() override {
        m_started = true;
        m_start = m_clock();
        m_delivered = 0;
        return true;
    }
    void Stop() override { m_started = false; }

    int32_t Read(uint8_t* data, int32_t capacity) override {
        if (!m_started || capacity <= 0) return 0;
        const int64_t produced = static_cast<int64_t>(tick_elapsed(m_clock(), m_start)) * kSoundBytesPerMs;
        // Unread audio waits without limit and no overrun is simulated. After 5 ms 80 bytes are
        // due; a capacity of 50 takes 50 and leaves 30 for the next call.
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(produced - m_delivered, capacity)) & ~1;
        if (n <= 0) return 0;
        std::lock_guard<std::mutex> lock(m_state->mutex);
        const auto& source = m_state->microphone;
        for (int32_t i = 0; i < n; ++i) {
            // The position counts from Start, so a restart replays the prepared signal from its
            // beginning. Past its end the samples are zero.
            const size_t at = static_cast<size_t>(m_delivered) + static_cast<size_t>(i);
            data[i] = at < source.size() ? source[at] : 0;
        }
        m_delivered += n;
        return n;
    }

private:
    std::shared_ptr<MemorySoundState> m_state;
    std::function<uint32_t()> m_clock;
    bool m_started = false;
    uint32_t m_start = 0;
    int64_t m_delivered = 0;
};

}  // namespace

MemorySoundSystem::MemorySoundSystem(std::function<uint32_t()> clock)
    : m_clock(clock ? std::move(clock) : std::function<uint32_t()>(&tick_now)) {}

std::unique_ptr<PlaybackDevice> MemorySoundSystem::OpenPlayback(const std::string& id, int32_t bufferMs) {
    // A refused open leaves the last id and the open flag unchanged.
    if (failOpen) return nullptr;
    lastPlaybackId = id;
    state->playbackOpen = true;
    return std::make_unique<MemoryPlayback>(state, m_clock, bufferMs);
}

std::unique_ptr<CaptureDevice> MemorySoundSystem::OpenCapture(const std::string& id, int32_t bufferMs) {
    if (failOpen) return nullptr;
    (void)bufferMs;
    // The id is recorded for tests and does not select a different device; bufferMs has no effect
    // on capture.
    lastCaptureId = id;
    state->captureOpen = true;
    return std::make_unique<MemoryCapture>(state, m_clock);
}

}  // namespace qzplat
