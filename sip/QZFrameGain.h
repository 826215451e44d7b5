#pragma once
// Gain on one frame of local audio in an audio format code: 16-bit linear
// (5, 7) is scaled and clipped; mu-law (3) and A-law (4) samples through
// their linear values. Any other format, and a gain of 1, leave the frame
// as it is. No allocation.
#include <cstddef>
#include <cstdint>

namespace QZSIPAPI {

void ApplyFrameGain(int32_t format, uint8_t* frame, size_t bytes, float gain);

} // namespace QZSIPAPI
