/*
 * Holds received frames in a circular list sorted by expected play tick and hands them out from
 * the head once they are due. PutFrame derives a frame's tick from its sequence distance to the
 * head and links it in; GetFrame first drops what is too late, then NextFrame decides whether the
 * head goes out now. A frame that leaves the list goes to a free list for later puts to reuse,
 * while m_records keeps owning it. The private helpers share the list, the counters and
 * m_nLastSequence, and rely on their caller holding the mutex.
 */
#include "media/CQZJitterBuffer.h"

#include <cstring>
#include <new>

#include "platform/tick.h"

namespace QZAPI {

namespace {

// a is at or after b on the 32-bit tick clock.
bool TickNotBefore(uint32_t a, uint32_t b) { return !qzplat::tick_before(a, b); }

// Largest sequence distance from the head, either way, that still counts as the same stream: with
// the head at 1000, 1100 is queued and 1101 makes PutFrame flush.
constexpr int kFlushDistance = 100;

// packets x period ms as a tick span; 64-bit so no setting overflows.
uint32_t TickSpan(int64_t packets, int periodMs) {
    // A negative count wraps, and adding the result then steps back: -2 packets of 20 ms give 2^32
    // - 40, which moves a tick 40 ms earlier.
    return static_cast<uint32_t>(packets * static_cast<int64_t>(periodMs));
}

}  // namespace

CQZJitterBuffer::~CQZJitterBuffer() {
    CMutexLock lock(m_mutex);
    Flush();
    m_pFree = nullptr;
    m_records.clear();
}

// A frame whose next is itself is the only one in the ring, so removing it empties the queue.
void CQZJitterBuffer::Unlink(QZ_JB_Frame* frame) {
    if (frame->next == frame) {
        m_pHead = nullptr;
    } else {
        frame->prev->next = frame->next;
        frame->next->prev = frame->prev;
        if (m_pHead == frame) {
            m_pHead = frame->next;
        }
    }
    frame->prev = frame->next = nullptr;
}

// Only the link changes: payload, capacity and header fields survive until TakeRecord hands the
// record out again, which is why callers may still read a frame they have just recycled.
void CQZJitterBuffer::Recycle(QZ_JB_Frame* frame) {
    frame->next = m_pFree;
    m_pFree = frame;
}

void CQZJitterBuffer::DropLateFrames(uint32_t now) {
    // The head has the earliest expected tick, so the loop can stop at the first frame in time.
    // With a max delay of 25 and a 20 ms period, a frame expected at 1000 is kept at 1500 and
    // dropped from 1501.
    while (m_pHead != nullptr &&
           qzplat::tick_before(m_pHead->expectedTick + TickSpan(m_nMaxDelay, m_nPeriod), now)) {
        QZ_JB_Frame* frame = m_pHead;
        Unlink(frame);
        Recycle(frame);
        WriteLog(QZ_LOG_ERROR,
                 "A frame is discarded because it is too late! Seq:%d, TimeStamp:%d, Length:%d",
                 frame->sequence, static_cast<int>(frame->timestamp), static_cast<int>(frame->length));
        ++m_stats.discarded;
        --m_stats.queueLength;
    }
}

// Needs a non-empty queue. Moving m_nLastSequence here is what lets NextFrame recognise a gap
// before the following frame.
QZ_JB_Frame* CQZJitterBuffer::Deliver() {
    QZ_JB_Frame* frame = m_pHead;
    Unlink(frame);
    // The data stays readable until the next put, which cannot come while
    // the caller holds the mutex.
    Recycle(frame);
    --m_stats.queueLength;
    ++m_stats.delivered;
    m_nLastSequence = frame->sequence;
    return frame;
}

// Goes through Deliver, so flushed frames count as delivered, not as discarded.
void CQZJitterBuffer::Flush() {
    while (m_pHead != nullptr) {
        Deliver();
    }
}

// Adds the sequences skipped between the last delivered frame and the head. After 10, a head of 14
// adds 3. Across the wrap, after 65533 a head of 1 takes the second branch: 1 - 65534 + 65536 = 3,
// for 65534, 65535 and 0.
void CQZJitterBuffer::CountMissing(uint16_t head) {
    const uint16_t expected = static_cast<uint16_t>(m_nLastSequence + 1);
    if (head > expected) {
        m_stats.missing += static_cast<uint32_t>(head - expected);
    } else if (expected - head >= 32767) {
        m_stats.missing += static_cast<uint32_t>(head - expected + 65536);
    } else {
        WriteLog(QZ_LOG_ERROR, "***Counting missing frames error! Impossible!");
    }
}

QZ_JB_Frame* CQZJitterBuffer::NextFrame(uint32_t now, bool force) {
    DropLateFrames(now);
    if (m_pHead == nullptr) {
        return nullptr;
    }
    // With a start delay of 5 and a 20 ms period, a head expected at 1000 is due at 1100. A forced
    // get skips this test only; the wait for a missing frame below still applies.
    const uint32_t due = m_pHead->expectedTick + TickSpan(m_nStartDelay, m_nPeriod);
    if (qzplat::tick_before(now, due) && !force) {
        // Not due yet, but deliver early when the queue has grown long.
        if (static_cast<int64_t>(m_stats.queueLength) >=
            (static_cast<int64_t>(m_nStartDelay) + m_nMaxDelay) / 2) {
            return Deliver();
        }
        return nullptr;
    }
    // Without adaptive mode gaps are passed over at once and never reach CountMissing.
    if (!m_bAdaptive || m_pHead->sequence == static_cast<uint16_t>(m_nLastSequence + 1)) {
        return Deliver();
    }
    // A frame is missing: wait for it until the head is nearly too late.
    const int32_t waited = static_cast<int32_t>(now + static_cast<uint32_t>(m_nPeriod) -
                                                m_pHead->expectedTick);
    // With 25 packets of 20 ms the limit is 490, and waited includes one extra period, so a head
    // expected at 1000 is held back at 1469 and delivered at 1470, shortly before DropLateFrames
    // would take it.
    if (waited < static_cast<int64_t>(m_nMaxDelay) * m_nPeriod - m_nPeriod / 2) {
        return nullptr;
    }
    CountMissing(m_pHead->sequence);
    return Deliver();
}

QZ_JB_Frame* CQZJitterBuffer::TakeRecord(size_t bytes) {
    QZ_JB_Frame* frame = m_pFree;
    if (frame != nullptr) {
        m_pFree = frame->next;
        frame->next = nullptr;
    } else {
        auto fresh = std::unique_ptr<QZ_JB_Frame>(new (std::nothrow) QZ_JB_Frame);
        if (!fresh) {
            return nullptr;
        }
        frame = fresh.get();
        // The vector may move its pointers when it grows, but the record itself stays put, so the
        // raw pointer remains valid.
        m_records.push_back(std::move(fresh));
    }
    if (frame->capacity < bytes) {
        std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[bytes]);
        if (!block) {
            // Returning the record to the free list keeps it usable; its old block and capacity
            // are untouched because the new block is only moved in on success.
            Recycle(frame);
            return nullptr;
        }
        frame->data = std::move(block);
        frame->capacity = bytes;
    }
    return frame;
}

void CQZJitterBuffer::InsertInPlayOrder(QZ_JB_Frame* frame) {
    if (m_pHead == nullptr) {
        frame->prev = frame->next = frame;
        m_pHead = frame;
        // Makes the first frame of an empty queue look like the next in sequence, so adaptive mode
        // does not wait for a predecessor. A sequence of 0 gives 65535.
        m_nLastSequence = static_cast<uint16_t>(frame->sequence - 1);
        return;
    }
    if (qzplat::tick_before(frame->expectedTick, m_pHead->expectedTick)) {
        QZ_JB_Frame* tail = m_pHead->prev;
        frame->prev = tail;
        frame->next = m_pHead;
        tail->next = frame;
        m_pHead->prev = frame;
        m_pHead = frame;
        return;
    }
    // In-order frames belong at the tail, so walk back from there; equal
    // times keep arrival order. The head itself stops the walk.
    QZ_JB_Frame* after = m_pHead->prev;
    // With 100, 120 and 160 queued, a frame for 140 passes 160 and is linked in after 120.
    while (after != m_pHead && !TickNotBefore(frame->expectedTick, after->expectedTick)) {
        after = after->prev;
    }
    frame->prev = after;
    frame->next = after->next;
    after->next->prev = frame;
    after->next = frame;
}

void CQZJitterBuffer::CutAdaptiveOverflow(uint32_t now) {
    DropLateFrames(now);
    if (static_cast<int64_t>(m_stats.queueLength) <= m_nMaxDelay) {
        return;
    }
    // Removes a whole max delay of the oldest frames, not just the excess: at a limit of 25, the
    // 26th frame leaves one in the queue.
    for (int i = 0; i < m_nMaxDelay && m_pHead != nullptr; ++i) {
        QZ_JB_Frame* frame = m_pHead;
        Unlink(frame);
        Recycle(frame);
        WriteLog(QZ_LOG_ERROR,
                 "A frame is discarded because the length of queue reached max number of delay "
                 "packets! Seq:%d, TimeStamp:%d, Length:%d",
                 frame->sequence, static_cast<int>(frame->timestamp), static_cast<int>(frame->length));
        ++m_stats.discarded;
        --m_stats.queueLength;
    }
    if (m_pHead == nullptr) {
        return;
    }
    // Restarts the timing so that the new head is already due. With a start delay of 5 and 20 ms
    // it is expected at now - 120, hence due at now - 20, and each later frame follows one period
    // behind.
    uint32_t expected = now - TickSpan(static_cast<int64_t>(m_nStartDelay) + 1, m_nPeriod);
    QZ_JB_Frame* frame = m_pHead;
    do {
        frame->expectedTick = expected;
        expected += static_cast<uint32_t>(m_nPeriod);
        frame = frame->next;
    } while (frame != m_pHead);
    // Keeps the frames just cut from being taken for a gap to wait for.
    m_nLastSequence = static_cast<uint16_t>(m_pHead->sequence - 1);
}

int CQZJitterBuffer::PutFrame(uint16_t sequence, uint32_t timestamp, const uint8_t* data,
                              int bytes, uint32_t now) {
    CMutexLock lock(m_mutex);
    if (bytes <= 0 || bytes > m_nMaxFrameBytes || data == nullptr) {
        WriteLog(QZ_LOG_ERROR,
                 "Failed to put a frame(%d bytes) into a jitbuf which is limited on max %d bytes!",
                 bytes, m_nMaxFrameBytes);
        return 0;
    }
    // An arrival into an empty queue sets the time base; later frames are timed from the head, so
    // their own arrival jitter does not matter. With the head at 65534 expected at 1000, sequence
    // 1 is 3 packets on and expected at 1060.
    uint32_t expected = now;
    if (m_pHead != nullptr) {
        const int distance = SequenceDistance(m_pHead->sequence, sequence);
        if (distance >= -kFlushDistance && distance <= kFlushDistance) {
            expected = m_pHead->expectedTick + TickSpan(distance, m_nPeriod);
        } else {
            Flush();  // a new source or a long gap: start timing again
        }
    }
    QZ_JB_Frame* frame = TakeRecord(static_cast<size_t>(bytes));
    if (frame == nullptr) {
        WriteLog(QZ_LOG_ERROR, "cannot allocate frame");
        return 0;
    }
    std::memcpy(frame->data.get(), data, static_cast<size_t>(bytes));
    frame->length = static_cast<size_t>(bytes);
    frame->sequence = sequence;
    frame->timestamp = timestamp;
    frame->arrivalTick = now;
    frame->expectedTick = expected;
    InsertInPlayOrder(frame);
    ++m_stats.put;
    ++m_stats.queueLength;
    // May drop the frame just inserted if it is already too late; it still counts as put and its
    // size is still returned.
    if (m_bAdaptive) {
        CutAdaptiveOverflow(now);
    }
    return bytes;
}

int CQZJitterBuffer::GetFrame(uint16_t* sequence, uint32_t* timestamp, uint8_t* buffer,
                              int bufferBytes, bool force, uint32_t now) {
    CMutexLock lock(m_mutex);
    // Tests against the configured maximum, not the waiting frame, so the answer does not depend
    // on what is queued.
    if (bufferBytes < m_nMaxFrameBytes || buffer == nullptr) {
        return -1;  // changes nothing, not even the statistics
    }
    int copied = 0;
    if (const QZ_JB_Frame* frame = NextFrame(now, force)) {
        std::memcpy(buffer, frame->data.get(), frame->length);
        copied = static_cast<int>(frame->length);
        if (sequence != nullptr) {
            *sequence = frame->sequence;
        }
        if (timestamp != nullptr) {
            *timestamp = frame->timestamp;
        }
    }
    // Sampled after the delivery and also when nothing was due, so that the sum divided by gets is
    // the average queue length.
    m_stats.queueLengthSum += m_stats.queueLength;
    ++m_stats.gets;
    return copied;
}

void CQZJitterBuffer::Configure(int startDelay, int maxDelay, int maxFrameBytes, int periodMs,
                                bool adaptive) {
    // Copied before the flush below, so the frames that it removes do not show up in the logged
    // figures.
    const QZ_JB_Statistics last = GetStatistics();
    {
        CMutexLock lock(m_mutex);
        Flush();
        m_nStartDelay = startDelay;
        m_nMaxDelay = maxDelay;
        m_nMaxFrameBytes = maxFrameBytes;
        m_nPeriod = periodMs;
        m_bAdaptive = adaptive;
        // The free list points into m_records and must be dropped along with it.
        m_pFree = nullptr;
        m_records.clear();
        m_nLastSequence = 0;
        m_stats = QZ_JB_Statistics{};
    }
    // Also keeps the percentages from dividing by zero. They are relative to the puts, while Delay
    // is the average queue length in packets.
    if (last.put > 0 && last.delivered > 0) {
        const double put = last.put;
        WriteLog(QZ_LOG_INFO, "JB Statistic: Delivered %5.2f, Late %5.2f, Missing %5.2f, Delay %5.2f",
                 100.0 * last.delivered / put, 100.0 * last.discarded / put,
                 100.0 * last.missing / put,
                 last.gets > 0 ? static_cast<double>(last.queueLengthSum) / last.gets : 0.0);
    }
}

QZ_JB_Statistics CQZJitterBuffer::GetStatistics() {
    CMutexLock lock(m_mutex);
    return m_stats;
}

int CQZJitterBuffer::GetStartDelay() const {
    CMutexLock lock(m_mutex);
    return m_nStartDelay;
}

int CQZJitterBuffer::GetMaxDelay() const {
    CMutexLock lock(m_mutex);
    return m_nMaxDelay;
}

int CQZJitterBuffer::GetMaxFrameBytes() const {
    CMutexLock lock(m_mutex);
    return m_nMaxFrameBytes;
}

int CQZJitterBuffer::GetPeriod() const {
    CMutexLock lock(m_mutex);
    return m_nPeriod;
}

bool CQZJitterBuffer::GetAdaptive() const {
    CMutexLock lock(m_mutex);
    return m_bAdaptive;
}

// The setters leave the queue alone. Due and late limits are computed at each use, so a new delay
// also applies to frames already waiting.
void CQZJitterBuffer::SetStartDelay(int packets) {
    CMutexLock lock(m_mutex);
    m_nStartDelay = packets;
}

void CQZJitterBuffer::SetMaxDelay(int packets) {
    CMutexLock lock(m_mutex);
    m_nMaxDelay = packets;
}

void CQZJitterBuffer::SetMaxFrameBytes(int bytes) {
    CMutexLock lock(m_mutex);
    m_nMaxFrameBytes = bytes;
}

// Frames already queued keep the expected ticks worked out with the old period.
void CQZJitterBuffer::SetPeriod(int ms) {
    CMutexLock lock(m_mutex);
    m_nPeriod = ms;
}

void CQZJitterBuffer::SetAdaptive(bool on) {
    CMutexLock lock(m_mutex);
    m_bAdaptive = on;
}

}  // namespace QZAPI
