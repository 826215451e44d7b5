#pragma once
// G.711 sample conversions with the engine's own tables.
//
// A-law follows ITU-T G.711 exactly. mu-law decodes through the engine's own
// table (equal to G.711 below magnitude 180, slightly louder above) and
// encodes to the code whose decoded value is nearest, looking only at the top
// 13 bits of the sample. The tables are constant; every function is
// thread-safe.
#include <cstddef>
#include <cstdint>

namespace QZAUDIO {

int16_t UlawToLinear(uint8_t code);
int16_t AlawToLinear(uint8_t code);
uint8_t LinearToUlaw(int16_t sample);
uint8_t LinearToAlaw(int16_t sample);
uint8_t UlawToAlaw(uint8_t code);
uint8_t AlawToUlaw(uint8_t code);

// Buffer forms: n samples from `in` to `out`.
void UlawToLinear(const uint8_t* in, size_t n, int16_t* out);
void AlawToLinear(const uint8_t* in, size_t n, int16_t* out);
void LinearToUlaw(const int16_t* in, size_t n, uint8_t* out);
void LinearToAlaw(const int16_t* in, size_t n, uint8_t* out);
void UlawToAlaw(const uint8_t* in, size_t n, uint8_t* out);
void AlawToUlaw(const uint8_t* in, size_t n, uint8_t* out);

}  // namespace QZAUDIO
