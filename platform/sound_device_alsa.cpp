/*
 * Implements the sound device interfaces on ALSA PCMs in non-blocking mode. The sound system opens
 * and configures a PCM in OpenPcm, then moves the handle into a playback or capture object, which
 * closes it on destruction. Those objects convert between ALSA frames and the callers' bytes, two
 * bytes per frame for 16-bit mono. Lost-data and suspend errors are handled inside the read or
 * write call that meets them.
 */
#include "platform/sound_device.h"

#include <alsa/asoundlib.h>

namespace qzplat {

namespace {

constexpr size_t kMaxDevices = 10;

struct PcmCloser {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using PcmHandle = std::unique_ptr<snd_pcm_t, PcmCloser>;

PcmHandle OpenPcm(const std::string& id, snd_pcm_stream_t stream, int32_t bufferMs) {
    snd_pcm_t* raw = nullptr;
    const std::string name = id.empty() ? "default" : id;
    if (snd_pcm_open(&raw, name.c_str(), stream, SND_PCM_NONBLOCK) < 0) return nullptr;
    // Owned from here on, so a failed configuration below also closes the PCM.
    PcmHandle pcm(raw);
    // ALSA takes the latency in microseconds: 60 ms becomes 60000. Zero or a negative value
    // selects 100 ms.
    const unsigned latency = static_cast<unsigned>(bufferMs > 0 ? bufferMs : 100) * 1000u;
    // The 1 after the rate permits software resampling, so a card need not run at 8000 Hz itself.
    if (snd_pcm_set_params(raw, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kSoundRate, 1,
                           latency) < 0)
        return nullptr;
    return pcm;
}

class AlsaPlayback final : public PlaybackDevice {
public:
    explicit AlsaPlayback(PcmHandle pcm) : m_pcm(std::move(pcm)) {
        // ALSA may grant a buffer of another size than requested; QueuedBytes needs the real one.
        snd_pcm_uframes_t period = 0;
        snd_pcm_get_params(m_pcm.get(), &m_bufferFrames, &period);
    }
    // Only prepares the PCM; playback begins once the written audio reaches ALSA's start
    // threshold.
    bool Start() override { return snd_pcm_prepare(m_pcm.get()) == 0; }
    // Drops queued audio at once instead of playing it out; Start must prepare the PCM again
    // before further writes.
    void Stop() override { snd_pcm_drop(m_pcm.get()); }
    int32_t QueuedBytes() override {
        // For playback this is the free space in frames: with a buffer of 800 and 600 free, 200
        // frames or 400 bytes are queued. An error, or more free space than the buffer holds,
        // counts as nothing queued.
        const snd_pcm_sframes_t avail = snd_pcm_avail_update(m_pcm.get());
        if (avail < 0 || static_cast<snd_pcm_uframes_t>(avail) > m_bufferFrames) return 0;
        return static_cast<int32_t>((m_bufferFrames - static_cast<snd_pcm_uframes_t>(avail)) * 2);
    }
    int32_t Write(const uint8_t* data, int32_t bytes) override {
        snd_pcm_sframes_t n = snd_pcm_writei(m_pcm.get(), data, static_cast<snd_pcm_uframes_t>(bytes / 2));
        // After recovery the same data is tried once more. A full buffer yields -EAGAIN, which
        // ends as 0 below like other errors.
        if (n == -EPIPE || n == -ESTRPIPE) {  // underrun: start over
            snd_pcm_recover(m_pcm.get(), static_cast<int>(n), 1);
            n = snd_pcm_writei(m_pcm.get(), data, static_cast<snd_pcm_uframes_t>(bytes / 2));
        }
        return n > 0 ? static_cast<int32_t>(n * 2) : 0;
    }

private:
    PcmHandle m_pcm;
    snd_pcm_uframes_t m_bufferFrames = 0;
};

class AlsaCapture final : public CaptureDevice {
public:
    explicit AlsaCapture(PcmHandle pcm) : m_pcm(std::move(pcm)) {}
    // Capture is started explicitly, so audio collects before the first Read.
    bool Start() override { return snd_pcm_prepare(m_pcm.get()) == 0 && snd_pcm_start(m_pcm.get()) == 0; }
    void Stop() override { snd_pcm_drop(m_pcm.get()); }
    int32_t Read(uint8_t* data, int32_t capacity) override {
        snd_pcm_sframes_t n = snd_pcm_readi(m_pcm.get(), data, static_cast<snd_pcm_uframes_t>(capacity / 2));
        if (n == -EPIPE || n == -ESTRPIPE) {  // overrun: the lost audio is gone, go on
            snd_pcm_recover(m_pcm.get(), static_cast<int>(n), 1);
            // Recovery can leave the PCM prepared but not running, so capture has to be started
            // again.
            snd_pcm_start(m_pcm.get());
            return 0;
        }
        return n > 0 ? static_cast<int32_t>(n * 2) : 0;
    }

private:
    PcmHandle m_pcm;
};

std::vector<SoundDeviceInfo> ListDevices(const char* direction) {
    std::vector<SoundDeviceInfo> devices;
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0) return devices;
    // The hint array ends with a null pointer; the limit counts accepted devices, not hints
    // examined.
    for (void** hint = hints; *hint != nullptr && devices.size() < kMaxDevices; ++hint) {
        char* name = snd_device_name_get_hint(*hint, "NAME");
        char* description = snd_device_name_get_hint(*hint, "DESC");
        char* io = snd_device_name_get_hint(*hint, "IOID");
        // No IOID means both directions.
        if (name != nullptr && (io == nullptr || std::string(io) == direction)) {
            SoundDeviceInfo info;
            info.id = name;
            info.description = description != nullptr ? description : name;
            // ALSA descriptions can span lines; spaces keep each on one line.
            for (char& c : info.description)
                if (c == '\n') c = ' ';
            // Tested before the id is cleared. OpenPcm turns the empty id back into "default".
            info.primary = info.id == "default";
            if (info.primary) info.id.clear();
            devices.push_back(std::move(info));
        }
        // The hint strings are heap copies owned by the caller, and free accepts the null ones.
        free(name);
        free(description);
        free(io);
    }
    snd_device_name_free_hint(hints);
    return devices;
}

class AlsaSound final : public SoundSystem {
public:
    std::vector<SoundDeviceInfo> PlaybackDevices() override { return ListDevices("Output"); }
    std::vector<SoundDeviceInfo> CaptureDevices() override { return ListDevices("Input"); }
    std::unique_ptr<PlaybackDevice> OpenPlayback(const std::string& id, int32_t bufferMs) override {
        PcmHandle pcm = OpenPcm(id, SND_PCM_STREAM_PLAYBACK, bufferMs);
        return pcm ? std::make_unique<AlsaPlayback>(std::move(pcm)) : nullptr;
    }
    std::unique_ptr<CaptureDevice> OpenCapture(const std::string& id, int32_t bufferMs) override {
        PcmHandle pcm = OpenPcm(id, SND_PCM_STREAM_CAPTURE, bufferMs);
        return pcm ? std::make_unique<AlsaCapture>(std::move(pcm)) : nullptr;
    }
};

}  // namespace

SoundSystem& AlsaSoundSystem() {
    static AlsaSound system;
    return system;
}

std::shared_ptr<SoundSystem> SharedAlsaSoundSystem() {
    // The object is static, so the deleter does nothing and the pointer never destroys it.
    return std::shared_ptr<SoundSystem>(&AlsaSoundSystem(), [](SoundSystem*) {});
}

}  // namespace qzplat
