#pragma once
// The sound devices the local sound card of the process uses: the ALSA
// devices unless a host or a test sets others (memory devices) before the
// engine starts.
#include <memory>

#include "platform/sound_device.h"

namespace QZSIPAPI {

// Null returns to the ALSA devices.
void SetLocalSoundSystem(std::shared_ptr<qzplat::SoundSystem> system);
std::shared_ptr<qzplat::SoundSystem> GetLocalSoundSystem();

}  // namespace QZSIPAPI
