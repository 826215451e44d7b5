#pragma once
// The log's line queue: lines in the order they were logged, bounded by
// the bytes they hold, not by a line count. A line that does not fit is
// dropped and counted; the next line that fits is preceded by one line
// that says how many were dropped, so a gap in the file is never silent.
// Any thread: one mutex, held for one push or one pop.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

namespace QZAPI {

class LogLineQueue {
public:
    explicit LogLineQueue(size_t byteLimit) : m_byteLimit(byteLimit) {}
    LogLineQueue(const LogLineQueue&) = delete;
    LogLineQueue& operator=(const LogLineQueue&) = delete;

    // Queues a finished line (it ends with its line feed); false when it
    // was dropped because the queue is full.
    bool Push(std::string_view line);
    // The oldest line; false when none waits. The drop notice comes out
    // when it is due, also when nothing is logged after the drops.
    bool Pop(std::string& line);
    size_t Count() const;
    size_t Bytes() const;
    // Lines dropped and not yet reported in the queue.
    uint64_t DroppedSinceNotice() const;
    void Clear();

private:
    // Must be called with the mutex held.
    void QueueDropNotice();

    const size_t m_byteLimit;
    mutable std::mutex m_mutex;
    std::deque<std::string> m_lines;
    size_t m_bytes = 0;
    uint64_t m_dropped = 0;
};

// The text of the notice for `dropped` lines, as a finished log line.
std::string LogDropNotice(uint64_t dropped);

}  // namespace QZAPI
