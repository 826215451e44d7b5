// The built-in sounds, played on the system's sound player (the host's
// local card): one at a time, a new one stops the current one.
#include "api/CQZAPIEnv.h"
#include "media/audio/builtin_sounds.h"
#include "media/audio/memory_sound.h"

namespace QZAPI {
namespace {

bool Play(const std::vector<uint8_t>& image, bool loop) {
    return PlayMemorySound(image.data(), image.size(), false, loop);
}

} // namespace

bool CQZAPIEnv::PlayNumberTone(int32_t key) {
    const std::vector<uint8_t>* image = KeyToneImage(static_cast<char>(key & 0xFF));
    if (image == nullptr)
        return StopSound();
    return Play(*image, false);
}

bool CQZAPIEnv::PlayLocalRingSound() {
    return Play(BuiltinSoundImage(BuiltinSound::kLocalRing), true);
}

bool CQZAPIEnv::PlayRemoteRingSound() {
    return Play(BuiltinSoundImage(BuiltinSound::kRemoteRing), true);
}

bool CQZAPIEnv::PlayBusySound() { return Play(BuiltinSoundImage(BuiltinSound::kBusy), false); }

bool CQZAPIEnv::StopSound() { return PlayMemorySound(nullptr, 0, false, false); }

} // namespace QZAPI
