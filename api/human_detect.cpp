/*
 * Marks when voice starts and stops, dropping short bursts and pauses, then judges the length of
 * the burst: long means a machine, short a human. A mark of 0 means not set, and unsigned
 * subtraction keeps the differences right across a wrap of the tick counter.
 */
#include "api/human_detect.h"

namespace QZAPI {
namespace {

constexpr uint32_t kShortestBurstMs = 200;
constexpr uint32_t kShortestPauseMs = 500;

} // namespace

HumanDetectStep HumanDetectMark(HumanDetectMarks& marks, bool voiceOn, uint32_t now) {
    if (!voiceOn) {
        if (marks.voiceOn == 0)
            return HumanDetectStep::kOutOfOrder;
        if (now - marks.voiceOn < kShortestBurstMs)
            marks.voiceOn = 0;
        else
            marks.voiceOff = now;
        return HumanDetectStep::kMarked;
    }
    if (marks.voiceOn == 0) {
        marks.voiceOn = now;
        return HumanDetectStep::kMarked;
    }
    if (marks.voiceOff == 0)
        return HumanDetectStep::kOutOfOrder;
    // After a 300 ms pause the stop mark is dropped and the burst continues from its first start.
    if (now - marks.voiceOff < kShortestPauseMs) {
        marks.voiceOff = 0;
        return HumanDetectStep::kMarked;
    }
    return HumanDetectStep::kEnds;
}

int32_t HumanDetectEvaluate(const HumanDetectMarks& marks, uint32_t now, uint32_t voiceOnLimitMs) {
    if (marks.voiceOn == 0)
        return kHumanDetectSilence;
    // Voice still on is never judged human, since the burst may yet grow.
    if (marks.voiceOff == 0)
        return now - marks.voiceOn > voiceOnLimitMs ? kHumanDetectMachine : kHumanDetectTooShort;
    return marks.voiceOff - marks.voiceOn > voiceOnLimitMs ? kHumanDetectMachine
                                                           : kHumanDetectHuman;
}

} // namespace QZAPI
