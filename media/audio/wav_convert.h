#pragma once
// Converters between headerless audio and WAV files.
#include <cstdint>
#include <string>

#include "media/audio/wav_header.h"

namespace QZAPI {

// Longest output name ConvertRawToWav takes.
constexpr size_t kMaxConvertName = 299;

// The output name derived from an input name: the last path component is
// cut at its first '.' or blank and ".wav" appended; the folders before it
// stay whole ("c:\rec\call 1.pcm" gives "c:\rec\call.wav").
std::string DeriveWavName(const std::string& input);

// Wraps the whole headerless input in a RIFF/WAVE file. The record's average
// bytes per second and block align are recomputed from rate and bits and
// written back. Null output: DeriveWavName(input). 0 or a negative code
// (QZWaveError).
int32_t ConvertRawToWav(const char* input, QZWaveFormat* format, const char* output);

// Writes the body of the "data" chunk that follows the "fmt " chunk to the
// output and hands back the format record. 0 or a negative code.
int32_t ConvertWavToRaw(const char* wav, const char* output, QZWaveFormat* format);

}  // namespace QZAPI
