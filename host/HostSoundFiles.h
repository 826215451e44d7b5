#pragma once
// --sound-files: the phone model's local sound card on files instead of a
// sound card, for machines without one and for tests. The microphone plays
// a WAV (16-bit, 8 kHz, mono) or headerless 16-bit file, then silence; what
// the speaker plays is written to the second file (16-bit headerless) when
// the host stops.
#include <memory>
#include <string>

namespace qzplat {
class MemorySoundSystem;
}

namespace qzhost {

class HostSoundFiles {
public:
    // Loads the microphone file and puts the local sound card on it; false
    // with the reason when the file cannot be read.
    bool Open(const std::string& microphone, const std::string& speaker, std::string* error);
    // Writes the speaker file; false when it cannot be written.
    bool Save();
    ~HostSoundFiles();

private:
    std::shared_ptr<qzplat::MemorySoundSystem> m_pSystem;
    std::string m_sSpeaker;
};

}  // namespace qzhost
