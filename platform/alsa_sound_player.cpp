// The ALSA backend of the system sound player: one worker at a time writes
// the image to the "default" PCM; a new play or a stop ends the current one.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sound_player.h"

namespace qzplat {
namespace {

// A looping or asynchronous sound runs on m_worker, which owns its PCM and its copy of the samples
// and closes the PCM itself. A synchronous one plays on the caller's thread.
class AlsaSoundPlayer : public SoundPlayer {
  public:
    ~AlsaSoundPlayer() override { stop(); }

    bool play(const uint8_t* image, size_t bytes, bool sync, bool loop) override {
        SoundImage sound;
        if (!parse_sound_image(image, bytes, &sound)) return false;
        // A bad image is rejected before this, leaving the current sound playing. The join inside
        // stop also means the old PCM is closed before a new one is opened.
        stop();
        snd_pcm_t* pcm = open_pcm(sound);
        if (pcm == nullptr) return false;
        // The worker can outlive this call, so it needs its own copy of the caller's bytes.
        std::vector<uint8_t> data(sound.data, sound.data + sound.bytes);
        const size_t frameBytes = static_cast<size_t>(sound.channels) * sound.bits / 8;
        if (sync) {
            m_stop = false;
            write_all(pcm, data, frameBytes, false);
            snd_pcm_close(pcm);
            return true;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = false;
        m_worker = std::thread([this, pcm, data = std::move(data), frameBytes, loop] {
            write_all(pcm, data, frameBytes, loop);
            snd_pcm_close(pcm);
        });
        return true;
    }

    void stop() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Must be set before the join, or a looping worker would never end. The worker does not
        // take the mutex, so joining while holding it cannot deadlock.
        m_stop = true;
        if (m_worker.joinable()) m_worker.join();
    }

  private:
    static snd_pcm_t* open_pcm(const SoundImage& sound) {
        snd_pcm_t* pcm = nullptr;
        if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) return nullptr;
        const snd_pcm_format_t format = sound.bits == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
        // The last two arguments allow resampling in software and ask for a latency of 100000
        // microseconds.
        if (snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, sound.channels, sound.rate,
                               1, 100000) < 0) {
            snd_pcm_close(pcm);
            return nullptr;
        }
        return pcm;
    }

    // Writes in 20 ms pieces so a stop is heard quickly.
    void write_all(snd_pcm_t* pcm, const std::vector<uint8_t>& data, size_t frameBytes, bool loop) {
        // A trailing partial frame is dropped: 1003 bytes of 4-byte frames give 250 frames.
        const size_t frames = frameBytes > 0 ? data.size() / frameBytes : 0;
        do {
            size_t done = 0;
            while (done < frames && !m_stop) {
                const size_t piece = std::min<size_t>(frames - done, 160);
                const snd_pcm_sframes_t n = snd_pcm_writei(pcm, data.data() + done * frameBytes, piece);
                if (n < 0) {
                    // After a recovered error, such as an underrun, done has not moved, so the
                    // same piece is written again.
                    if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) return;
                    continue;
                }
                done += static_cast<size_t>(n);
            }
        } while (loop && !m_stop && frames > 0);
        // Drop discards what is still buffered, while drain waits until it has been heard.
        if (m_stop)
            snd_pcm_drop(pcm);
        else
            snd_pcm_drain(pcm);
    }

    std::mutex m_mutex;
    std::thread m_worker;
    std::atomic<bool> m_stop{false};
};

}  // namespace

std::unique_ptr<SoundPlayer> make_alsa_sound_player() { return std::make_unique<AlsaSoundPlayer>(); }

}  // namespace qzplat
