#pragma once
// Human-voice detection on a connected call: the incoming voice-activity
// reports of the first seconds tell a person ("hello", then a pause) from a
// machine (a long greeting) or nobody (no voice at all).
#include <cstdint>

namespace QZAPI {

// Results reported to the host.
enum HumanDetectResult : int32_t {
    kHumanDetectHuman = 1,     // a short phrase, then a pause
    kHumanDetectMachine = 0,   // voice longer than the voice-on limit
    kHumanDetectSilence = -1,  // no voice at all
    kHumanDetectTooShort = -2, // voice still on, not yet past the limit
};

// The marks of one measurement (millisecond ticks, 0 for none).
struct HumanDetectMarks {
    uint32_t voiceOn = 0;
    uint32_t voiceOff = 0;
};

// What one voice report did to the marks.
enum class HumanDetectStep {
    kMarked,       // marks changed (or a short blip was forgotten)
    kOutOfOrder,   // off without on, or on again without off: logged, ignored
    kEnds,         // voice again after a pause: the measurement ends now
};

// Applies an incoming voice report at now. Bursts shorter than 200 ms and
// pauses shorter than 500 ms are forgotten.
HumanDetectStep HumanDetectMark(HumanDetectMarks& marks, bool voiceOn, uint32_t now);

// The result of the marks at now; voiceOnLimitMs is the longest phrase a
// person says before pausing. Tick differences wrap as unsigned 32-bit.
int32_t HumanDetectEvaluate(const HumanDetectMarks& marks, uint32_t now, uint32_t voiceOnLimitMs);

} // namespace QZAPI
