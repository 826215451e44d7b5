#pragma once
// DTMF signal processing on 16-bit linear samples: a per-frame digit
// detector (eight Goertzel filters, then level, twist and purity tests) and
// a generator that renders a digit string as PCM with gaps between digits.
// A processor belongs to one thread at a time (the span thread for
// detection, the sending thread for generation).
#include <cstddef>
#include <cstdint>
#include <memory>

namespace QZAPI {

// Digit codes: 0-9, 10 '*', 11 '#', 12-15 'A'-'D'; -1 no digit.
constexpr int32_t kDTMFNone = -1;

struct QZ_DTMF_Processor {
    int32_t sampleRate = 8000;
    int32_t bitsPerSample = 16;
    int32_t frameSamples = 160;
    double coefficients[8] = {};  // 2 cos(2 pi f / rate): rows 0-3, columns 4-7
    std::unique_ptr<uint8_t[]> frame;  // frameSamples x bits / 8 bytes
};

// Null for a rate, bit size or frame length the processor cannot take.
std::unique_ptr<QZ_DTMF_Processor> QZ_DTMF_Create(int32_t sampleRate, int32_t bitsPerSample,
                                                  int32_t frameSamples);

// The digit code of one frame of the processor's frame length; -1 for none
// or a null processor.
int32_t QZ_DTMF_Detect(const QZ_DTMF_Processor* processor, const int16_t* samples);

// Renders the string (tone ms per digit, then gap ms; any other character
// is a gap only) into out; answers the bytes written, ending at the first
// part that does not fit or has no samples. 0 for a null processor.
size_t QZ_DTMF_Gen_String_Tone(const QZ_DTMF_Processor* processor, uint8_t* out, size_t outBytes,
                               const char* digits, int32_t toneMs, int32_t gapMs);

// The character of a code 0-15 ("0".."9", '*', '#', 'A'..'D'), 0 otherwise;
// the code of a character, -1 for one that is no digit.
char QZ_DTMF_CodeChar(int32_t code);
int32_t QZ_DTMF_CharCode(char c);

// The sine of a 16-bit phase (65536 = one cycle) from the generator's
// quarter-wave polynomial.
float QZ_DTMF_Sine(uint16_t phase);

}  // namespace QZAPI
