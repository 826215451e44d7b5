#pragma once
// Built-in sounds held in memory as WAV images, played by the system sound
// player (platform/sound_player.h).
#include <cstddef>
#include <cstdint>

namespace QZAPI {

// Plays the image of `bytes` bytes: synchronously when sync, else
// asynchronously, looping when loop; a null image stops the current sound.
// False when the sound did not start.
bool PlayMemorySound(const uint8_t* image, size_t bytes, bool sync, bool loop);

}  // namespace QZAPI
