#pragma once
// How a file is played: its audio format words, where its audio starts and
// how many bytes of it there are. Decided by the extension: ".wav" by its
// chunks, ".au" by its Sun header (or as WAV when it holds RIFF), anything
// else as headerless audio in the default format.
#include <cstdint>
#include <cstdio>

#include "media/audio/CQZAudioControl.h"

namespace QZAPI {

struct QZPlayFileFormat {
    QZAudioFormatWords words;
    int64_t dataStart = 0;
    bool limited = false;  // WAV: only dataBytes of audio
    uint32_t dataBytes = 0;
    uint32_t rate = 8000;  // of a WAV file's "fmt " chunk
    uint16_t channels = 1;
};

// Reads the format of the open file; false when a WAV file has no "data"
// chunk. Leaves the file position unspecified.
bool ReadPlayFileFormat(FILE* file, const char* name, const QZAudioFormatWords& defaults,
                        QZPlayFileFormat* out);

// Bytes of one play frame of `periodMs` in the format code.
int32_t PlayFrameBytes(int32_t formatCode, int32_t periodMs);

// True when the name's extension (after the last '.') is ext, ignoring case.
bool HasExtension(const char* name, const char* ext);

// The 24-byte big-endian Sun AU header of a recording in the format code
// (data size unknown: 0xFFFFFFFF).
void BuildAuHeader(int32_t formatCode, uint8_t* out);

}  // namespace QZAPI
