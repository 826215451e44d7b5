#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/CMutex.h"
#include "base/log.h"

namespace QZAPI {

// One queued payload of a jitter buffer. Records are recycled through the
// buffer's free list; the buffer owns them all.
class QZ_JB_Frame {
public:
    virtual ~QZ_JB_Frame() = default;

    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    std::unique_ptr<uint8_t[]> data;
    size_t length = 0;
    size_t capacity = 0;
    uint32_t arrivalTick = 0;
    uint32_t expectedTick = 0;
    QZ_JB_Frame* prev = nullptr;  // links of the circular play-order list
    QZ_JB_Frame* next = nullptr;
};

// Statistics of a jitter buffer since its last configuration.
struct QZ_JB_Statistics {
    uint32_t put = 0;
    uint32_t delivered = 0;
    uint32_t discarded = 0;  // too late, or cut by the adaptive overflow
    uint32_t missing = 0;
    uint32_t queueLength = 0;
    uint32_t queueLengthSum = 0;  // queue length summed over the gets
    uint32_t gets = 0;
};

// Smooths the arrival of one call's RTP payloads: frames are queued in order
// of an expected play time (ms of the tick clock) derived from their sequence
// distance to the head, delivered once due, dropped once too late.
// Every tick comparison is a signed 32-bit difference, so the buffer works
// across the wrap of the 32-bit tick.
//
// Any thread: puts come from the RTP receive path, gets from the span
// thread's frame tick; each operation holds the buffer's mutex.
class CQZJitterBuffer : public CQZLogInterface {
public:
    static constexpr int kDefaultMaxDelay = 25;
    static constexpr int kDefaultStartDelay = 5;
    static constexpr int kDefaultMaxFrameBytes = 320;
    static constexpr int kDefaultPeriod = 20;

    CQZJitterBuffer() = default;
    ~CQZJitterBuffer() override;
    CQZJitterBuffer(const CQZJitterBuffer&) = delete;
    CQZJitterBuffer& operator=(const CQZJitterBuffer&) = delete;

    // Flushes the queue, stores the settings, resets the statistics and logs
    // those of the run that ends.
    void Configure(int startDelay, int maxDelay, int maxFrameBytes, int periodMs, bool adaptive);
    // Bytes stored, 0 when refused. now is the arrival tick.
    int PutFrame(uint16_t sequence, uint32_t timestamp, const uint8_t* data, int bytes,
                 uint32_t now);
    // Bytes copied, 0 when no frame is due, -1 when buffer is null or smaller
    // than the max frame bytes. now is the tick of the get.
    int GetFrame(uint16_t* sequence, uint32_t* timestamp, uint8_t* buffer, int bufferBytes,
                 bool force, uint32_t now);

    int GetStartDelay() const;
    int GetMaxDelay() const;
    int GetMaxFrameBytes() const;
    int GetPeriod() const;
    bool GetAdaptive() const;
    void SetStartDelay(int packets);
    void SetMaxDelay(int packets);
    void SetMaxFrameBytes(int bytes);
    void SetPeriod(int ms);
    void SetAdaptive(bool on);
    QZ_JB_Statistics GetStatistics();

    // Signed distance from sequence a to b: 65535 to 0 is +1.
    static int SequenceDistance(uint16_t a, uint16_t b) {
        return static_cast<int16_t>(static_cast<uint16_t>(b - a));
    }

private:
    // The callers below hold m_mutex.
    void DropLateFrames(uint32_t now);
    QZ_JB_Frame* NextFrame(uint32_t now, bool force);
    QZ_JB_Frame* Deliver();
    void Flush();
    QZ_JB_Frame* TakeRecord(size_t bytes);
    void Unlink(QZ_JB_Frame* frame);
    void Recycle(QZ_JB_Frame* frame);
    void InsertInPlayOrder(QZ_JB_Frame* frame);
    void CutAdaptiveOverflow(uint32_t now);
    void CountMissing(uint16_t head);

    int m_nMaxDelay = kDefaultMaxDelay;
    int m_nStartDelay = kDefaultStartDelay;
    int m_nMaxFrameBytes = kDefaultMaxFrameBytes;
    int m_nPeriod = kDefaultPeriod;
    bool m_bAdaptive = false;
    mutable CMutex m_mutex;
    QZ_JB_Frame* m_pHead = nullptr;
    QZ_JB_Frame* m_pFree = nullptr;
    std::vector<std::unique_ptr<QZ_JB_Frame>> m_records;  // owns every record
    uint16_t m_nLastSequence = 0;
    QZ_JB_Statistics m_stats;
};

}  // namespace QZAPI
