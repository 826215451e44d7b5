#pragma once
// The short sounds built into the engine, as WAV images made once on first
// use: one per telephone key (8000 Hz 16-bit mono, 300 ms of the key's DTMF
// pair and 80 ms of silence), a local ring-back (16000 Hz 8-bit mono,
// 5.2 s), a remote ring (16000 Hz 8-bit mono, 5 s) and a busy tone
// (44100 Hz 16-bit mono, 2.1 s).
#include <cstdint>
#include <vector>

namespace QZAPI {

enum class BuiltinSound { kLocalRing, kRemoteRing, kBusy };

// The image of '0' to '9', '*' or '#'; null for any other character.
const std::vector<uint8_t>* KeyToneImage(char key);
const std::vector<uint8_t>& BuiltinSoundImage(BuiltinSound sound);

} // namespace QZAPI
