/*
 * One counter holds the rest of the hangover: OnFrame refills or clears it, OnNoFrame counts it
 * down.
 */
#include "sip/QZVoiceHangover.h"

namespace QZSIPAPI {

QZVoiceReport QZVoiceHangover::OnFrame(bool speech) {
    if (speech) {
        const bool starts = m_nFrames == 0;
        m_nFrames = kFrames;
        return starts ? QZVoiceReport::On : QZVoiceReport::None;
    }
    if (m_nFrames != 0) {
        m_nFrames = 0;
        return QZVoiceReport::Off;
    }
    return QZVoiceReport::None;
}

QZVoiceReport QZVoiceHangover::OnNoFrame() {
    // After speech, four ticks without a frame report None and the fifth Off.
    if (m_nFrames != 0 && --m_nFrames == 0) {
        return QZVoiceReport::Off;
    }
    return QZVoiceReport::None;
}

} // namespace QZSIPAPI
