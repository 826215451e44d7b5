// The built-in log writer: settings, the line queue, the level filter and
// the start and stop of the writer thread.

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

#include "base/CQZLOGTraceThread.h"
#include "base/log.h"
#include "base/log_line_queue.h"
#include "base/log_queue.h"
#include "base/safe_str.h"
#include "platform/paths.h"

namespace QZAPI {
namespace {

// The milliseconds StopLogTrace gives the writer to end before it falls back to Join.
constexpr int32_t kWriterStopWaitMs = 200;

// Set once the state below is destroyed at exit, so that objects destroyed
// after it may still call the log: their lines are dropped.
std::atomic<bool> g_stateGone{false};

struct LogState {
    // Lines logged before the writer starts wait here, at every level.
    LogLineQueue queue{kLogQueueByteLimit};

    // Guards path alone; level and sizeLimit are atomic, so the level filter takes no lock.
    std::mutex settingsMutex;
    std::string path;
    std::atomic<int> level{QZ_LOG_DETAIL};
    std::atomic<int64_t> sizeLimit{1048576};

    // Guards the start and stop of the writer. It is separate from the queue's mutex, so other
    // threads can go on logging while StopLogTrace waits.
    std::mutex writerMutex;
    std::unique_ptr<CQZLOGTraceThread> writer;

    // The body runs before the members are destroyed, so the last write still finds the queue and
    // the path. The flag is set after it, and from then on QueueLine returns without touching the
    // state.
    ~LogState() {
        StopLogTrace();
        g_stateGone.store(true);
    }
};

// Built by the first call, and by one thread only, so static objects in other files can log before
// main starts.
LogState& State() {
    static LogState state;
    return state;
}

void QueueLine(int level, const char* format, va_list args) {
    if (g_stateGone.load())
        return;
    LogState& state = State();
    // A higher number means more detail: a line above the set level is left out before any
    // formatting. Relaxed order is enough because the level publishes no other data.
    if (level > state.level.load(std::memory_order_relaxed))
        return;
    qz_log_str line;
    // Without a format the text stays empty and the line holds only its mark and time.
    if (format)
        vsnprintf(line.text, sizeof line.text, format, args);
    FormatLogLine(line.text, sizeof line.text, level);
    state.queue.Push(std::string_view(line.text, strnlen(line.text, sizeof line.text)));
}

}  // namespace

void InitLogQueue() { State(); }

bool LogLevelEnabled(int level) {
    const qz_log_provider* provider = GetLogProvider();
    if (!provider)
        return false;
    // A provider with another TraceLog does its own filtering, so every level passes here. Only
    // the built-in writer is held to the level in State().
    if (provider->TraceLog != &TraceLog)
        return true;
    // The flag is tested first, so State() is not used after its destruction.
    return !g_stateGone.load() && level <= State().level.load(std::memory_order_relaxed);
}

std::string DefaultLogFilePath() {
    const std::string folder = qzplat::temp_folder();
    return folder.empty() ? std::string() : folder + "QZAPILog.txt";
}

// Answers a copy made under the lock, because SetLogTraceSettings may replace the string at any
// moment.
std::string GetLogTracePath() {
    LogState& state = State();
    std::lock_guard<std::mutex> lock(state.settingsMutex);
    return state.path;
}

int GetLogTraceLevel() { return State().level.load(); }
int64_t GetLogTraceSizeLimit() { return State().sizeLimit.load(); }

void SetLogTraceSettings(const char* path, int level, int64_t sizeLimit) {
    LogState& state = State();
    {
        std::lock_guard<std::mutex> lock(state.settingsMutex);
        // A null path is kept as "", which OpenLogFile refuses.
        state.path = path ? path : "";
    }
    state.level.store(level);
    state.sizeLimit.store(sizeLimit);
}

size_t GetQueuedLogLineCount() { return State().queue.Count(); }

void ClearQueuedLogLines() { State().queue.Clear(); }

bool PopQueuedLogLine(std::string& line) { return State().queue.Pop(line); }

uint64_t GetDroppedLogLineCount() { return State().queue.DroppedSinceNotice(); }

void StartLogTrace(const char* path, int level, int64_t sizeLimit) {
    // Comes before the test for a running writer, so a second call changes the path, level and
    // size limit without starting a second thread.
    SetLogTraceSettings(path, level, sizeLimit);
    LogState& state = State();
    std::lock_guard<std::mutex> lock(state.writerMutex);
    if (state.writer)
        return;
    auto writer = std::make_unique<CQZLOGTraceThread>();
    // Kept only when the thread started; after a failure writer stays null and a later call can
    // try again.
    if (writer->Start(true))
        state.writer = std::move(writer);
}

void StopLogTrace() {
    LogState& state = State();
    // Held to the end, so a StartLogTrace on another thread waits until the last lines are written
    // and the old writer is gone.
    std::lock_guard<std::mutex> lock(state.writerMutex);
    if (!state.writer)
        return;
    // A writer inside a long batch may outlast the timed stop: wait for it,
    // so the file never has two writers.
    if (!state.writer->Stop(kWriterStopWaitMs))
        state.writer->Join();
    // Runs on the calling thread, after the writer has ended, and picks up what its last batch
    // left.
    WriteAllQueuedLogLines(LogPass::Final);
    state.writer.reset();
}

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

// Works in place: buffer brings the message in and takes the finished line out. An error "disk
// full" becomes "X [date time] disk full" and a line feed; a warning gets "!" and other levels a
// space.
int FormatLogLine(char* buffer, size_t size, int level) {
    if (!buffer || size == 0)
        return 0;
    const char* mark = level == QZ_LOG_ERROR ? "X" : (level == QZ_LOG_WARNING ? "!" : " ");
    const time_t now = time(nullptr);
    tm local{};
    // Fills a local struct, since several threads may format at once and localtime shares one
    // result between them.
    localtime_r(&now, &local);
    char stamp[32];
    SafeFormat(stamp, sizeof stamp, "%4d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
               local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    // The message is copied aside because a formatted print must not read from the buffer it
    // writes to.
    char text[kLogLineSize];
    SafeStrCopy(text, sizeof text, buffer);
    return SafeFormat(buffer, size, "%s [%s] %s\n", mark, stamp, text);
}

}  // namespace QZAPI
