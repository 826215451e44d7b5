#pragma once
// What a frame hook of a channel control could not hand over while its
// lock was busy: the frames it got and the ticks it missed, kept on the
// span thread until the lock is free again. A control that shares the
// channel mutex with signalling tries that mutex in its frame hooks; with
// this, a busy mutex delays its frames instead of stalling the span's
// other media or losing them.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace QZSIPAPI {

class QZFrameBacklog {
  public:
    // One second of 20 ms frames; older frames beyond it are dropped.
    static constexpr size_t kMaxFrames = 50;

    void KeepFrame(uint16_t sequence, uint32_t timestamp, const uint8_t* data, int32_t bytes);
    void MissTick();
    bool IsEmpty() const { return m_Frames.empty() && m_nMissedTicks == 0; }

    // Hands the kept frames to `take(sequence, timestamp, data, bytes)`,
    // oldest first.
    template <typename Take>
    void TakeFrames(Take&& take) {
        for (const Frame& frame : m_Frames) {
            take(frame.sequence, frame.timestamp, frame.bytes.data(),
                 static_cast<int32_t>(frame.bytes.size()));
        }
        m_Frames.clear();
    }
    // The ticks to run now: the missed ones and this one.
    int32_t TakeTicks();
    // Frames dropped since the last call.
    uint32_t TakeDropped();

  private:
    struct Frame {
        uint16_t sequence = 0;
        uint32_t timestamp = 0;
        std::vector<uint8_t> bytes;
    };
    std::deque<Frame> m_Frames;
    int32_t m_nMissedTicks = 0;
    uint32_t m_nDropped = 0;
};

} // namespace QZSIPAPI
