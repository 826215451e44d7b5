#pragma once
// Sizes and conversions of DSP frames: 16-bit linear PCM or G.711 bytes at
// 8000 Hz, in an audio format code.
#include <cstddef>
#include <cstdint>

namespace QZAPI {

// The largest frame a media pipe produces, in bytes.
constexpr size_t kMaxPipeFrameBytes = 2048;

// Bytes of a frame of `period_ms`: 8 per ms for mu-law and A-law, 16 per ms
// for linear, 0 for any other format code.
size_t FrameBytes(int32_t period_ms, int32_t format_code);

// Converts n bytes between mu-law (3), A-law (4) and linear (5, 7); returns
// the bytes written, 0 for another pair or a buffer that is too small.
size_t ConvertAudioFrame(int32_t from_code, const uint8_t* data, size_t n, int32_t to_code,
                         uint8_t* buffer, size_t buffer_bytes);

}  // namespace QZAPI
