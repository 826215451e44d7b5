/*
 * Adds up, frame by frame, how long each listed frequency has been heard without a break, and
 * reports it once its duration is reached. The level comes from the virtual ToneLevel, which
 * answers 0 here, so nothing is detected until a subclass measures it.
 */
#include "telephony/CQZToneControl.h"

#include <cmath>
#include <new>

#include "telephony/CQZEventLineWriter.h"

namespace QZAPI {

CQZToneControl::~CQZToneControl() { ClearTones(); }

float CQZToneControl::ToneLevel(const int16_t*, int32_t, float, int32_t) { return 0.0f; }

bool CQZToneControl::AddTone(float frequency, int32_t durationMs) {
    CMutexLock lock(GetChannelMutex());
    try {
        m_Tones.push_back({frequency, durationMs, 0});
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void CQZToneControl::ClearTones() {
    CMutexLock lock(GetChannelMutex());
    m_Tones.clear();
}

int32_t CQZToneControl::GetToneCount() {
    CMutexLock lock(GetChannelMutex());
    return static_cast<int32_t>(m_Tones.size());
}

void CQZToneControl::DetectTones(const int16_t* samples, int32_t count, int32_t sampleRate,
                                 int32_t frameMs) {
    if (samples == nullptr || count <= 0) return;
    CMutexLock lock(GetChannelMutex());
    for (Tone& t : m_Tones) {
        const float level = std::fabs(ToneLevel(samples, count, t.frequency, sampleRate));
        if (level < kDetectLevel) {
            // One weak frame discards the time gathered so far.
            t.accumulatedMs = 0;
            continue;
        }
        t.accumulatedMs += frameMs;
        // With a duration of 50 ms and frames of 20 ms the sum goes 20, 40, 60, so the third frame
        // reports. A tone that goes on is reported again three frames later.
        if (t.accumulatedMs >= t.durationMs) {
            // Runs under the channel mutex and inside the walk: an override must not add or clear
            // tones, as t is used again afterwards.
            OnToneDetected(t.frequency);
            t.accumulatedMs = 0;
        }
    }
}

void CQZToneControl::OnToneDetected(float frequency) {
    if (CQZEventLineWriter* w = EventWriter())
        w->SendEvent_ToneDetected(GetChannelNumber(), static_cast<int32_t>(std::lround(frequency)));
}

}  // namespace QZAPI
