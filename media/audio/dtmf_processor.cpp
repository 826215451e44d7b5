/*
 * Detects and generates telephone key tones, each a pair of one row and one column frequency.
 * QZ_DTMF_Create works out the filter coefficients once; detection only reads them, keeps its
 * filter state on the stack and judges each frame by itself, so a key held over several frames is
 * reported for each. Generation uses only the processor's rate and bit size and builds its tones
 * from a 16-bit phase counter. Both directions share the keypad table and the code order of
 * kCodeChars.
 */
#include "media/audio/dtmf_processor.h"

#include <cmath>
#include <cstring>

namespace QZAPI {
namespace {

constexpr double kRowHz[4] = {697, 770, 852, 941};
constexpr double kColumnHz[4] = {1209, 1336, 1477, 1633};
// Row and column indices here must keep the order of kRowHz and kColumnHz, as detection and
// generation both use them across the tables.
constexpr char kKeypad[4][5] = {"123A", "456B", "789C", "*0#D"};
constexpr char kCodeChars[] = "0123456789*#ABCD";

// The power is not divided by the frame length, so this floor depends on it: over 160 samples a
// sine of amplitude A gives about (80 * A)^2, which puts the limit near A = 8.
constexpr double kMinPower = 400000.0;
constexpr double kMaxTwistColumn = 0.158;  // column weaker than the row
constexpr double kMaxTwistRow = 0.398;     // row weaker than the column
constexpr double kStrongSignal = 1e9;

// Index of the largest power; a strictly larger one moves away from the first.
int Strongest(const double* power) {
    int best = 0;
    for (int i = 1; i < 4; ++i)
        if (power[i] > power[best]) best = i;
    return best;
}

// Row and column of a code's key.
bool KeyPosition(int32_t code, int* row, int* column) {
    // A code out of range gives character 0, which matches no key because the search stops before
    // each row's terminator.
    const char c = QZ_DTMF_CodeChar(code);
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            if (kKeypad[r][k] == c) {
                *row = r;
                *column = k;
                return true;
            }
    return false;
}

void StoreSample(uint8_t* out, size_t sampleBytes, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    for (size_t i = 0; i < sampleBytes; ++i) out[i] = static_cast<uint8_t>(bits >> (8 * i));
}

}  // namespace

char QZ_DTMF_CodeChar(int32_t code) { return code >= 0 && code < 16 ? kCodeChars[code] : 0; }

// Zero is refused first because strchr would find the terminator and answer 16. Letters match in
// upper case only.
int32_t QZ_DTMF_CharCode(char c) {
    if (c == 0) return kDTMFNone;
    const char* p = strchr(kCodeChars, c);
    return p != nullptr ? static_cast<int32_t>(p - kCodeChars) : kDTMFNone;
}

std::unique_ptr<QZ_DTMF_Processor> QZ_DTMF_Create(int32_t sampleRate, int32_t bitsPerSample,
                                                  int32_t frameSamples) {
    if (sampleRate <= 0 || bitsPerSample <= 0 || bitsPerSample > 32 || frameSamples <= 0 ||
        frameSamples > 65536)
        return nullptr;
    auto p = std::make_unique<QZ_DTMF_Processor>();
    p->sampleRate = sampleRate;
    p->bitsPerSample = bitsPerSample;
    p->frameSamples = frameSamples;
    for (int i = 0; i < 4; ++i) {
        p->coefficients[i] = 2.0 * std::cos(2.0 * M_PI * kRowHz[i] / sampleRate);
        p->coefficients[4 + i] = 2.0 * std::cos(2.0 * M_PI * kColumnHz[i] / sampleRate);
    }
    // Bits are rounded up to whole bytes: 160 samples of 12 bits take 320 bytes.
    p->frame = std::make_unique<uint8_t[]>(static_cast<size_t>(frameSamples) * ((bitsPerSample + 7) / 8));
    return p;
}

// samples must hold frameSamples values; the count is not passed in.
int32_t QZ_DTMF_Detect(const QZ_DTMF_Processor* processor, const int16_t* samples) {
    if (processor == nullptr || samples == nullptr) return kDTMFNone;
    // The eight recursions side by side: independent chains the compiler
    // can run in parallel lanes, with the same arithmetic per filter.
    const double* c = processor->coefficients;
    double s1[8] = {}, s2[8] = {};
    for (int32_t n = 0; n < processor->frameSamples; ++n) {
        const double x = samples[n];
        for (int f = 0; f < 8; ++f) {
            const double s = x + c[f] * s1[f] - s2[f];
            s2[f] = s1[f];
            s1[f] = s;
        }
    }
    double power[8];
    // Goertzel power from the last two states, which needs no complex arithmetic and does not
    // depend on the tone's phase.
    for (int f = 0; f < 8; ++f) power[f] = s1[f] * s1[f] + s2[f] * s2[f] - c[f] * s1[f] * s2[f];
    const int row = Strongest(power);
    const int column = Strongest(power + 4);
    const double rowPower = power[row];
    const double columnPower = power[4 + column];
    if (rowPower < kMinPower || columnPower < kMinPower) return kDTMFNone;
    // The weaker tone may trail only so far, and the limit depends on which one is weaker. With a
    // row power of 1e8, a column at 1e7 is refused (below 1.58e7); with a column power of 1e8, a
    // row at 3e7 is refused (below 3.98e7).
    if (rowPower >= columnPower ? columnPower < kMaxTwistColumn * rowPower
                                : rowPower < kMaxTwistRow * columnPower)
        return kDTMFNone;
    const double strongest = rowPower > columnPower ? rowPower : columnPower;
    // The winning row and column normally pass this threshold themselves, so a third filter above
    // it means speech or noise rather than a clean pair. At a strongest power of 1e8 the threshold
    // is 1e6; above 1e9 the larger share tolerates more spill into other filters.
    const double threshold = strongest > kStrongSignal ? 0.158 * strongest : 0.01 * strongest;
    int above = 0;
    for (double p : power)
        if (p > threshold) ++above;
    if (above >= 3) return kDTMFNone;
    return QZ_DTMF_CharCode(kKeypad[row][column]);
}

// The phase is folded into the first quarter wave, where the polynomial holds. Phase 49152 becomes
// 16384 with a negative sign, so r is 0.5 and the result is about -1.00003.
float QZ_DTMF_Sine(uint16_t phase) {
    uint32_t p = phase;
    float sign = 1.0f;
    if (p >= 32768) {
        sign = -1.0f;
        p = 65536 - p;
    }
    if (p >= 16384) p = 32768 - p;
    const float r = static_cast<float>(p) / 32768.0f;
    const float r2 = r * r, r3 = r2 * r, r4 = r3 * r, r5 = r4 * r;
    return sign * (3.140625f * r + 0.02026367f * r2 - 5.3251958f * r3 + 0.5446778f * r4 +
                   1.8002930f * r5);
}

size_t QZ_DTMF_Gen_String_Tone(const QZ_DTMF_Processor* processor, uint8_t* out, size_t outBytes,
                               const char* digits, int32_t toneMs, int32_t gapMs) {
    if (processor == nullptr || out == nullptr || digits == nullptr) return 0;
    const int32_t rate = processor->sampleRate;
    const int32_t bits = processor->bitsPerSample;
    const size_t sampleBytes = bits <= 8 ? 1 : bits <= 16 ? 2 : 4;
    const double scale = std::ldexp(1.0, bits - 1) - 1.0;
    size_t written = 0;
    // One part of m ms: false when it has no samples or does not fit.
    auto part = [&](int32_t ms, int32_t code) {
        const int64_t n = static_cast<int64_t>(ms) * rate / 1000;
        // A part is written whole or not at all. written never exceeds outBytes, so the unsigned
        // subtraction cannot wrap.
        if (n <= 0 || static_cast<uint64_t>(n) * sampleBytes > outBytes - written) return false;
        int row = 0, column = 0;
        const bool tone = code >= 0 && KeyPosition(code, &row, &column);
        // Phase advance per sample, with 65536 as one cycle: 697 Hz at 8000 Hz gives 5709, the
        // fraction dropped. The 16-bit addition below wraps at the end of each cycle.
        const auto step1 = static_cast<uint16_t>(static_cast<int64_t>(kRowHz[row]) * 65536 / rate);
        const auto step2 = static_cast<uint16_t>(static_cast<int64_t>(kColumnHz[column]) * 65536 / rate);
        uint16_t phase1 = 0, phase2 = 0;
        for (int64_t i = 0; i < n; ++i) {
            int32_t value = 0;
            if (tone) {
                const double v = (QZ_DTMF_Sine(phase1) + QZ_DTMF_Sine(phase2)) / 2.0 * scale;
                // The polynomial can slightly exceed 1 at its peak, so the value is clamped before
                // it is narrowed.
                value = static_cast<int32_t>(std::fmax(-scale, std::fmin(scale, v)));
                phase1 = static_cast<uint16_t>(phase1 + step1);
                phase2 = static_cast<uint16_t>(phase2 + step2);
            }
            StoreSample(out + written, sampleBytes, value);
            written += sampleBytes;
        }
        return true;
    };
    for (const char* c = digits; *c != '\0'; ++c) {
        const int32_t code = QZ_DTMF_CharCode(*c);
        if (code >= 0 && !part(toneMs, code)) break;
        // A gap without samples also ends the string, so with gapMs 0 only a leading digit's tone
        // is written.
        if (!part(gapMs, kDTMFNone)) break;
    }
    return written;
}

}  // namespace QZAPI
