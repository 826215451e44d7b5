/*
 * Push and Pop share one deque, a byte total and a drop count under the mutex. A refused line only
 * raises the drop count; the next Push that fits, or a Pop that finds the deque empty, turns that
 * count into one notice line and sets it back to 0.
 */
#include "base/log_line_queue.h"

#include <cstdio>

#include "base/log.h"
#include "base/safe_str.h"

namespace QZAPI {

std::string LogDropNotice(uint64_t dropped) {
    char text[kLogLineSize];
    snprintf(text, sizeof text, "%llu log lines were dropped: the log queue was full",
             static_cast<unsigned long long>(dropped));
    FormatLogLine(text, sizeof text, QZ_LOG_WARNING);
    return text;
}

bool LogLineQueue::Push(std::string_view line) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A line that fills the limit exactly still fits: with a limit of 100 and 90 bytes held, 10
    // more are taken and 11 are dropped.
    if (m_bytes + line.size() > m_byteLimit) {
        ++m_dropped;
        return false;
    }
    // Goes in before the new line, so the notice stands where the gap is.
    QueueDropNotice();
    m_lines.emplace_back(line);
    m_bytes += line.size();
    return true;
}

bool LogLineQueue::Pop(std::string& line) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Lines still waiting were logged before the drops, so they come out ahead of the notice.
    if (m_lines.empty()) QueueDropNotice();
    if (m_lines.empty()) return false;
    line = std::move(m_lines.front());
    m_lines.pop_front();
    // The text has moved into line, so its size is read there.
    m_bytes -= line.size();
    return true;
}

// The notice may pass the limit by its own few bytes: it is the one line
// that must never be lost.
void LogLineQueue::QueueDropNotice() {
    if (m_dropped == 0) return;
    std::string notice = LogDropNotice(m_dropped);
    m_dropped = 0;
    m_bytes += notice.size();
    m_lines.push_back(std::move(notice));
}

size_t LogLineQueue::Count() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines.size();
}

size_t LogLineQueue::Bytes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytes;
}

uint64_t LogLineQueue::DroppedSinceNotice() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dropped;
}

void LogLineQueue::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
    // The drop count stays, so earlier drops are still reported after a clear.
    m_bytes = 0;
}

}  // namespace QZAPI
