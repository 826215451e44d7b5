#pragma once
// A walk over the chunks of a RIFF/WAVE file: where the "fmt " and "data"
// chunks lie. Odd-sized chunks carry a pad byte (RIFF); a chunk that runs
// past the end of the file ends the walk. The data chunk's size is kept as
// written, so a reader must still stop at the end of the file.
#include <cstdint>
#include <cstdio>

#include "media/audio/wav_header.h"

namespace QZAPI {

struct QZWaveLayout {
    int64_t fmtOffset = 0;  // body of "fmt ", 0 when none precedes "data"
    uint32_t fmtSize = 0;
    int64_t dataOffset = 0;  // body of "data"
    uint32_t dataSize = 0;
    QZWaveFormat format;  // valid when fmtOffset is set
};

// Reads the layout from the start of the file: 0, -10 (no RIFF of form
// "WAVE"), -11 (no "fmt " chunk), -5 (the format cannot be read) or -12 (no
// "data" chunk after it). With requireFormat false a "data" chunk without a
// "fmt " chunk before it still answers 0 and leaves fmtOffset 0.
int32_t ReadWaveLayout(FILE* file, QZWaveLayout* layout, bool requireFormat = true);

}  // namespace QZAPI
