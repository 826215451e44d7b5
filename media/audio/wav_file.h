#pragma once
// WAV recordings through the buffered writer: the header goes first, its
// sizes are patched when the recording is closed.
#include "base/qz_file.h"
#include "media/audio/wav_header.h"

namespace QZAPI {

// Opens the recording ("wb" creates or empties it, "rb+" opens an existing
// file) by the safe rules of recordings and writes the header for the format
// at the start. The wrapper exists also when the open failed (file null);
// a header that could not be written is remembered, so the close patches
// nothing over the audio.
QZ_FILE_wrap* QZ_FILE_OpenWave(const char* path, const char* mode, const QZWaveFormat& format);

// Flushes, patches the sizes with the data length (file length minus the
// header), closes and frees. Answers the patch's code (0 without a header).
int32_t QZ_FILE_CloseWave(QZ_FILE_wrap* wrapper);

}  // namespace QZAPI
