#pragma once
// The log's line queue, its settings and the batch writer behind them.
// Internal to the log (and its tests): other code logs through base/log.h.

#include <cstddef>
#include <cstdint>
#include <string>

namespace QZAPI {

// One formatted line, zeroed when constructed.
struct qz_log_str {
    char text[1024] = {};
};

// Lines one batch takes from the queue at most; a writer pass writes
// batches until the lines queued at its start are written.
constexpr size_t kLogLinesPerPass = 2000;
// Bytes of line text the queue holds at most; a line beyond is dropped and
// counted, and a notice line tells how many went.
constexpr size_t kLogQueueByteLimit = 8u << 20;

// The file name of the default log, in the engine's temporary folder; "" when
// that folder is not usable.
std::string DefaultLogFilePath();

// The current settings.
std::string GetLogTracePath();
int GetLogTraceLevel();
int64_t GetLogTraceSizeLimit();
// Replaces the settings without starting the writer thread.
void SetLogTraceSettings(const char* path, int level, int64_t sizeLimit);

// Builds the queue now (it is built on first use otherwise), so that it
// outlives every object built after it that logs while it is destroyed.
void InitLogQueue();

// Lines waiting in the queue.
size_t GetQueuedLogLineCount();
// Drops every queued line.
void ClearQueuedLogLines();
// Takes the oldest queued line; false when none is queued.
bool PopQueuedLogLine(std::string& line);
// Lines dropped because the queue was full and not yet reported.
uint64_t GetDroppedLogLineCount();

enum class LogPass {
    Batch,  // a writer pass: an unopenable file drops the lines
    Final,  // the last write at stop: an unopenable file keeps them
};

// Appends at most maxLines queued lines to the log file and echoes them to
// standard output. Answers the lines written, -1 when the file could not be
// opened. The file is opened without following a link, created mode 0600, and
// refused when it is not a regular file of this user.
// Rotation comes first when the file has reached its size limit.
int WriteQueuedLogLines(size_t maxLines, LogPass pass);
// Writes batches of kLogLinesPerPass, each with its own rotation check,
// until as many lines as were queued at the call are written. Answers the
// lines written, -1 when the file could not be opened.
int WriteAllQueuedLogLines(LogPass pass);

}  // namespace QZAPI
