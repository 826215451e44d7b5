/*
 * Passes a sound image to the system's shared player, ignoring loop for synchronous play; a null
 * image stops playback.
 */
#include "media/audio/memory_sound.h"

#include "platform/sound_player.h"

namespace QZAPI {

bool PlayMemorySound(const uint8_t* image, size_t bytes, bool sync, bool loop) {
    qzplat::SoundPlayer& player = qzplat::system_sound_player();
    if (image == nullptr) {
        player.stop();
        return true;
    }
    return player.play(image, bytes, sync, !sync && loop);
}

}  // namespace QZAPI
