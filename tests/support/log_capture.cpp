/*
 * Puts two callbacks in the place of the process's log writer and keeps each formatted line with
 * its level in one list guarded by a mutex. The list is global because the callbacks are plain
 * functions with no object to reach. Constructing a capture empties the list before the callbacks
 * go in, so it starts without lines of an earlier one.
 */
#include "support/log_capture.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace qztest {
namespace {

std::mutex g_mutex;
std::vector<CapturedLogLine> g_lines;

void Capture(int level, const char* format, va_list args) {
    char text[2048];
    // Cuts a line after 2047 characters. Formatting comes before the lock, so logging threads wait
    // only for the push.
    vsnprintf(text, sizeof text, format, args);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.push_back({level, text});
}

void CaptureLog(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Capture(level, format, args);
    va_end(args);
}

void CaptureLogModule(int /*module*/, int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Capture(level, format, args);
    va_end(args);
}

const QZAPI::qz_log_provider kCaptureProvider = {
    nullptr, nullptr, nullptr, nullptr, CaptureLog, CaptureLogModule, nullptr, nullptr,
};

}  // namespace

LogCapture::LogCapture() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_lines.clear();
    }
    m_previous = QZAPI::SetLogProvider(&kCaptureProvider);
}

LogCapture::~LogCapture() { QZAPI::SetLogProvider(m_previous); }

std::vector<CapturedLogLine> LogCapture::Lines() const {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_lines;
}

size_t LogCapture::Count(int level, std::string_view text) const {
    size_t n = 0;
    // Searches a copy, so threads may go on logging meanwhile.
    for (const CapturedLogLine& line : Lines()) {
        if (line.level == level && line.text.find(text) != std::string::npos)
            ++n;
    }
    return n;
}

bool LogCapture::Contains(std::string_view text) const {
    for (const CapturedLogLine& line : Lines()) {
        if (line.text.find(text) != std::string::npos)
            return true;
    }
    return false;
}

}  // namespace qztest
