/*
 * Queues copies of frames and counts missed ticks, both bounded by kMaxFrames.
 */
#include "sip/QZFrameBacklog.h"

namespace QZSIPAPI {

void QZFrameBacklog::KeepFrame(uint16_t sequence, uint32_t timestamp, const uint8_t* data,
                               int32_t bytes) {
    if (data == nullptr || bytes <= 0) return;
    // At the limit the oldest frame makes room: with 50 kept, the next one pushes out the first.
    if (m_Frames.size() >= kMaxFrames) {
        m_Frames.pop_front();
        ++m_nDropped;
    }
    m_Frames.push_back(Frame{sequence, timestamp, std::vector<uint8_t>(data, data + bytes)});
}

void QZFrameBacklog::MissTick() {
    // The cap means TakeTicks returns at most 51, however long the lock was busy.
    if (m_nMissedTicks < static_cast<int32_t>(kMaxFrames)) ++m_nMissedTicks;
}

int32_t QZFrameBacklog::TakeTicks() {
    const int32_t ticks = m_nMissedTicks + 1;
    m_nMissedTicks = 0;
    return ticks;
}

uint32_t QZFrameBacklog::TakeDropped() {
    const uint32_t dropped = m_nDropped;
    m_nDropped = 0;
    return dropped;
}

} // namespace QZSIPAPI
