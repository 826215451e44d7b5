#pragma once
// Synthesised speech at 8000 Hz, 16-bit, for the DTMF talk-off check: about
// a minute of English from espeak-ng, resampled by sox. Header-only, so the
// benchmarks can use it too.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "media/audio/dtmf_processor.h"

namespace qztest {

inline const char* TalkOffText() {
    return "Good morning, and thank you for calling. Your call is important to us. "
           "Please listen carefully, as our menu options have changed. For account balances, "
           "press one. To report a lost or stolen card, press two. For all other questions, "
           "please stay on the line and the next available agent will be with you shortly. "
           "While you wait, did you know that you can manage your account online at any time of "
           "the day or night? Visit our website to view statements, pay bills, and transfer "
           "money between accounts. We are open Monday through Friday from eight in the morning "
           "until nine in the evening, and on Saturday from nine until five. Calls may be "
           "recorded for quality and training purposes. Seven hundred sixty three, forty two, "
           "nine thousand eight hundred and one. She sells sea shells by the sea shore. "
           "Peter Piper picked a peck of pickled peppers. How much wood would a woodchuck chuck "
           "if a woodchuck could chuck wood? The rain in Spain stays mainly in the plain. "
           "Whistling, humming and singing high notes are the classic causes of false digits, "
           "so here is a long vowel: aaaaaah, eeeeeee, ooooooh. Thank you for your patience.";
}

// The text as 8 kHz samples; empty when espeak-ng or sox is missing.
inline std::vector<int16_t> SynthesizeSpeech8k(const char* text) {
    std::string command = "espeak-ng --stdout -s 160 '";
    command += text;  // a constant of ours, free of quotes
    command += "' 2>/dev/null | sox -t wav - -t raw -r 8000 -b 16 -c 1 -e signed-integer - 2>/dev/null";
    std::vector<int16_t> samples;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return samples;
    int16_t block[4096];
    size_t n;
    while ((n = fread(block, sizeof block[0], 4096, pipe)) > 0) samples.insert(samples.end(), block, block + n);
    pclose(pipe);
    return samples;
}

struct TalkOffCount {
    int framesWithCode = 0;  // frames the detector gave a digit code
    int digits = 0;          // codes held for 120 ms or more
    double minutes = 0;
};

// Runs the detector over the samples in frames of frameSamples and counts
// digits as a receiver does: a code that holds for at least 120 ms.
inline TalkOffCount CountTalkOff(const std::vector<int16_t>& samples, int32_t frameSamples) {
    TalkOffCount count;
    auto detector = QZAPI::QZ_DTMF_Create(8000, 16, frameSamples);
    const int32_t frameMs = frameSamples / 8;
    int32_t current = QZAPI::kDTMFNone;
    int32_t heldMs = 0;
    bool counted = false;
    for (size_t at = 0; at + frameSamples <= samples.size(); at += frameSamples) {
        const int32_t code = QZAPI::QZ_DTMF_Detect(detector.get(), samples.data() + at);
        if (code != QZAPI::kDTMFNone) ++count.framesWithCode;
        if (code != current) {
            current = code;
            heldMs = 0;
            counted = false;
        }
        heldMs += frameMs;
        if (current != QZAPI::kDTMFNone && heldMs >= 120 && !counted) {
            ++count.digits;
            counted = true;
        }
    }
    count.minutes = samples.size() / 8000.0 / 60.0;
    return count;
}

}  // namespace qztest
