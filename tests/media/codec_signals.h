#pragma once
// Test signals for the codec tests: a 1 kHz sine and a speech-like signal
// (gliding pitch, three formants, syllable envelope), 8000 Hz, 16-bit.
#include <cmath>
#include <cstdint>
#include <vector>

namespace codec_test {

inline std::vector<int16_t> Sine1k(size_t samples, double amplitude = 8000.0) {
    std::vector<int16_t> s(samples);
    for (size_t i = 0; i < samples; ++i)
        s[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2.0 * M_PI * 1000.0 * i / 8000.0)));
    return s;
}

inline std::vector<int16_t> SpeechLike(size_t samples) {
    std::vector<int16_t> s(samples);
    const double formants[3] = {700.0, 1200.0, 2500.0};
    double phase = 0.0;
    for (size_t i = 0; i < samples; ++i) {
        const double t = static_cast<double>(i) / 8000.0;
        const double f0 = 110.0 + 70.0 * (0.5 + 0.5 * std::sin(2.0 * M_PI * 0.7 * t));
        phase += 2.0 * M_PI * f0 / 8000.0;
        double v = 0.0;
        for (int k = 1; k * f0 < 3400.0; ++k) {
            double weight = 0.0;
            for (double f : formants) weight += 1.0 / (1.0 + std::pow((k * f0 - f) / 150.0, 2.0));
            v += weight / k * std::sin(k * phase);
        }
        const double envelope = 0.3 + 0.7 * std::fabs(std::sin(2.0 * M_PI * 3.0 * t));
        s[i] = static_cast<int16_t>(std::lround(4000.0 * envelope * v));
    }
    return s;
}

// Signal-to-noise ratio in dB of `decoded` against `original`, after the
// lag (0 to max_lag samples) that aligns them best, over the samples from
// `skip` on.
inline double SnrDb(const std::vector<int16_t>& original, const std::vector<int16_t>& decoded,
                    size_t skip, size_t max_lag = 400) {
    double best = -1e9;
    for (size_t lag = 0; lag <= max_lag; ++lag) {
        double signal = 0.0, noise = 0.0;
        for (size_t i = skip; i + lag < decoded.size() && i < original.size(); ++i) {
            const double d = decoded[i + lag] - original[i];
            signal += static_cast<double>(original[i]) * original[i];
            noise += d * d;
        }
        if (noise <= 0.0) return 99.0;
        best = std::max(best, 10.0 * std::log10(signal / noise));
    }
    return best;
}

}  // namespace codec_test
