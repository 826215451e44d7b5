/*
 * Runs the local sound card on memory instead of hardware. Open loads the microphone file and
 * registers the sound system, Save writes out what was played so far, and the destructor
 * unregisters it. A null m_pSystem means no file was opened, and the later steps then do nothing.
 */
#include "host/HostSoundFiles.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/sound_device_memory.h"
#include "sip/local_sound_system.h"

namespace qzhost {

namespace {

// The audio bytes of a WAV file (its "data" chunk), or the whole file.
std::vector<uint8_t> AudioBytes(const std::vector<uint8_t>& file) {
    // The size test comes first, so a short file is never read past its end.
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0)
        return file;
    for (size_t at = 12; at + 8 <= file.size();) {
        uint32_t size = 0;
        std::memcpy(&size, file.data() + at + 4, 4);
        if (std::memcmp(file.data() + at, "data", 4) == 0) {
            // A size beyond the file is cut: data at 36 claiming 1000 bytes in a 544-byte file
            // yields 500.
            const size_t end = std::min(file.size(), at + 8 + static_cast<size_t>(size));
            return std::vector<uint8_t>(file.begin() + static_cast<long>(at + 8), file.begin() + static_cast<long>(end));
        }
        // Odd chunks carry a pad byte: size 5 advances 14.
        at += 8 + static_cast<size_t>(size) + (size & 1);
    }
    return {};
}

}  // namespace

bool HostSoundFiles::Open(const std::string& microphone, const std::string& speaker, std::string* error) {
    std::ifstream in(microphone, std::ios::binary);
    if (!in) {
        *error = "cannot read the microphone file " + microphone;
        return false;
    }
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    m_pSystem = std::make_shared<qzplat::MemorySoundSystem>();
    // Filled before registration, so the engine never sees a half-loaded microphone.
    m_pSystem->state->microphone = AudioBytes(file);
    m_sSpeaker = speaker;
    QZSIPAPI::SetLocalSoundSystem(m_pSystem);
    return true;
}

bool HostSoundFiles::Save() {
    if (!m_pSystem) return true;
    std::vector<uint8_t> played;
    {
        // Copying under the lock keeps slow file writing outside it.
        std::lock_guard<std::mutex> lock(m_pSystem->state->mutex);
        played = m_pSystem->state->played;
    }
    std::ofstream out(m_sSpeaker, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(played.data()), static_cast<std::streamsize>(played.size()));
    return static_cast<bool>(out);
}

HostSoundFiles::~HostSoundFiles() {
    if (m_pSystem) QZSIPAPI::SetLocalSoundSystem(nullptr);
}

}  // namespace qzhost
