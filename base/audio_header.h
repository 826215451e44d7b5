#pragma once
// Readers of audio file headers: the Sun AU magic and the chunks of a WAV
// (RIFF) file.

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace QZAPI {

constexpr size_t kAudioProbeBytes = 24;

// Reads 24 bytes into buffer: 24 when they start with ".snd" (an AU header of
// 24 bytes), -1 when they start with "RIFF", 0 otherwise or when fewer than 24
// bytes could be read.
int DetectAudioFileHeader(FILE* file, unsigned char* buffer);

// With the file at its start: checks "RIFF" and "WAVE", then walks the chunks
// to "data", storing its size, and answers the offset of the audio data; 0
// when there is none or a chunk is cut short by the end of the file. The
// file's first bytes stay in buffer at their file offsets as far as it holds
// them, so the caller finds the "fmt " chunk there.
int64_t FindWaveDataChunk(FILE* file, unsigned char* buffer, size_t size, uint32_t* dataSize);

}  // namespace QZAPI
