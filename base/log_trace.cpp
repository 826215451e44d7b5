// The built-in writer: level filter, line stamping and the line queue.

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>

#include "base/log.h"
#include "base/safe_str.h"

namespace QZAPI {
namespace {

// 1024-byte lines up to the framework's 209715200-byte block limit.
constexpr size_t kMaxQueuedLines = 204800;

struct LogState {
    std::mutex mutex;
    std::string path;
    int level = QZ_LOG_DETAIL;
    int64_t sizeLimit = 1048576;
    std::deque<std::string> lines;
};

LogState& State() {
    static LogState state;
    return state;
}

void QueueLine(int level, const char* format, va_list args) {
    LogState& state = State();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (level > state.level)
            return;
    }
    char line[kLogLineSize] = {};
    if (format)
        vsnprintf(line, sizeof line, format, args);
    FormatLogLine(line, sizeof line, level);
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.lines.size() < kMaxQueuedLines)
        state.lines.emplace_back(line);
}

}  // namespace

void StartLogTrace(const char* path, int level, int64_t sizeLimit) {
    LogState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.path = path ? path : "";
    state.level = level;
    state.sizeLimit = sizeLimit;
}

void StopLogTrace() {}

void TraceLog(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    QueueLine(level, format, args);
    va_end(args);
}

void TraceLogModule(int /*module*/, int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    QueueLine(level, format, args);
    va_end(args);
}

int FormatLogLine(char* buffer, size_t size, int level) {
    if (!buffer || size == 0)
        return 0;
    const char* mark = level == QZ_LOG_ERROR ? "X" : (level == QZ_LOG_WARNING ? "!" : " ");
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    SafeFormat(stamp, sizeof stamp, "%4d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
               local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    char text[kLogLineSize];
    SafeStrCopy(text, sizeof text, buffer);
    return SafeFormat(buffer, size, "%s [%s] %s\n", mark, stamp, text);
}

void RotateLogFiles(const char* /*path*/) {}

}  // namespace QZAPI
