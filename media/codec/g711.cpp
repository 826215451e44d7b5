#include "media/codec/g711.h"

#include <array>

namespace QZAUDIO {
namespace {

// Decoded values of mu-law codes 128 to 255; codes 0 to 127 are their negatives.
constexpr std::array<int16_t, 128> kUlawPositive = {
    32256, 31228, 30200, 29172, 28143, 27115, 26087, 25059, 24031, 23002, 21974, 20946, 19918,
    18889, 17861, 16833, 16062, 15548, 15033, 14519, 14005, 13491, 12977, 12463, 11949, 11435,
    10920, 10406, 9892,  9378,  8864,  8350,  7964,  7707,  7450,  7193,  6936,  6679,  6422,
    6165,  5908,  5651,  5394,  5137,  4880,  4623,  4365,  4108,  3916,  3787,  3659,  3530,
    3402,  3273,  3144,  3016,  2887,  2759,  2630,  2502,  2373,  2245,  2116,  1988,  1891,
    1827,  1763,  1698,  1634,  1570,  1506,  1441,  1377,  1313,  1249,  1184,  1120,  1056,
    992,   927,   879,   847,   815,   783,   751,   718,   686,   654,   622,   590,   558,
    526,   494,   461,   429,   397,   373,   357,   341,   325,   309,   293,   277,   261,
    245,   228,   212,   196,   180,   164,   148,   132,   120,   112,   104,   96,    88,
    80,    72,    64,    56,    48,    40,    32,    24,    16,    8,     0};

constexpr std::array<int16_t, 256> MakeUlawDecode() {
    std::array<int16_t, 256> t{};
    for (int c = 0; c < 128; ++c) {
        t[c + 128] = kUlawPositive[c];
        t[c] = static_cast<int16_t>(-kUlawPositive[c]);
    }
    return t;
}

// Codes ordered by rising decoded value: 0..127 (negative, rising), then
// 255..128 (positive, rising). Code 127 and 255 both decode to 0; 255 wins
// because the walk reaches it last and it is the positive zero.
constexpr int UlawCodeAtRank(int rank) { return rank < 128 ? rank : 383 - rank; }

// One entry per 8-sample step (sample >> 3): the code whose decoded value is
// nearest to the middle of the step. The middle is a half-integer, so there
// are no ties.
constexpr std::array<uint8_t, 8192> MakeUlawEncode(const std::array<int16_t, 256>& dec) {
    std::array<uint8_t, 8192> t{};
    int rank = 0;
    for (int k = -4096; k < 4096; ++k) {
        const int twice_mid = 16 * k + 7;  // 2 * (8k + 3.5)
        while (rank < 255 &&
               2 * dec[UlawCodeAtRank(rank + 1)] - twice_mid <= twice_mid - 2 * dec[UlawCodeAtRank(rank)])
            ++rank;
        t[k & 0x1FFF] = static_cast<uint8_t>(UlawCodeAtRank(rank));
    }
    return t;
}

constexpr int16_t AlawDecodeOne(uint8_t code) {
    const int a = code ^ 0x55;
    const int seg = (a & 0x70) >> 4;
    int mag = (a & 0x0F) << 4;
    mag = seg ? (mag + 0x108) << (seg - 1) : mag + 8;
    return static_cast<int16_t>((a & 0x80) ? mag : -mag);
}

constexpr std::array<int16_t, 256> MakeAlawDecode() {
    std::array<int16_t, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = AlawDecodeOne(static_cast<uint8_t>(c));
    return t;
}

// One entry per 16-sample step (sample >> 4), as G.711 A-law looks only at
// the top 12 bits.
constexpr std::array<uint8_t, 4096> MakeAlawEncode() {
    std::array<uint8_t, 4096> t{};
    for (int k = -2048; k < 2048; ++k) {
        const int mask = k >= 0 ? 0xD5 : 0x55;
        const int mag = k >= 0 ? k : ~k;  // magnitude in steps of 16
        int seg = 0;
        while (seg < 7 && mag >= (16 << seg)) ++seg;
        const int mant = seg ? (mag >> (seg - 1)) & 0x0F : mag & 0x0F;
        t[k & 0x0FFF] = static_cast<uint8_t>(((seg << 4) | mant) ^ mask);
    }
    return t;
}

constexpr auto kUlawDecode = MakeUlawDecode();
constexpr auto kUlawEncode = MakeUlawEncode(kUlawDecode);
constexpr auto kAlawDecode = MakeAlawDecode();
constexpr auto kAlawEncode = MakeAlawEncode();

// The loops below use these, not the exported one-sample functions: those
// are not inlined in a shared build, which would cost a call per sample.
uint8_t UlawCode(int16_t sample) { return kUlawEncode[(sample >> 3) & 0x1FFF]; }
uint8_t AlawCode(int16_t sample) { return kAlawEncode[(sample >> 4) & 0x0FFF]; }

}  // namespace

int16_t UlawToLinear(uint8_t code) { return kUlawDecode[code]; }
int16_t AlawToLinear(uint8_t code) { return kAlawDecode[code]; }
uint8_t LinearToUlaw(int16_t sample) { return UlawCode(sample); }
uint8_t LinearToAlaw(int16_t sample) { return AlawCode(sample); }
uint8_t UlawToAlaw(uint8_t code) { return AlawCode(kUlawDecode[code]); }
uint8_t AlawToUlaw(uint8_t code) { return UlawCode(kAlawDecode[code]); }

void UlawToLinear(const uint8_t* in, size_t n, int16_t* out) {
    for (size_t i = 0; i < n; ++i) out[i] = kUlawDecode[in[i]];
}
void AlawToLinear(const uint8_t* in, size_t n, int16_t* out) {
    for (size_t i = 0; i < n; ++i) out[i] = kAlawDecode[in[i]];
}
void LinearToUlaw(const int16_t* in, size_t n, uint8_t* out) {
    for (size_t i = 0; i < n; ++i) out[i] = UlawCode(in[i]);
}
void LinearToAlaw(const int16_t* in, size_t n, uint8_t* out) {
    for (size_t i = 0; i < n; ++i) out[i] = AlawCode(in[i]);
}
void UlawToAlaw(const uint8_t* in, size_t n, uint8_t* out) {
    for (size_t i = 0; i < n; ++i) out[i] = AlawCode(kUlawDecode[in[i]]);
}
void AlawToUlaw(const uint8_t* in, size_t n, uint8_t* out) {
    for (size_t i = 0; i < n; ++i) out[i] = UlawCode(kAlawDecode[in[i]]);
}

}  // namespace QZAUDIO
