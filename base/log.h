#pragma once
// The engine's log.
//
// Any thread writes a line with WriteLog or WriteLogModule: the text is
// formatted once on the caller's thread, stamped and queued; a writer thread
// appends the queued lines to the log file every 2000 ms and echoes them to
// standard output. Text that comes from outside (received commands, a host's
// log text) goes through WriteLogText and is never used as a format.

#include <cstddef>
#include <cstdint>

namespace QZAPI {

enum QZLogLevel : int {
    QZ_LOG_ERROR = 1,
    QZ_LOG_WARNING = 2,
    QZ_LOG_INFO = 3,
    QZ_LOG_DETAIL = 4,
};

// Empty marker base of the classes that log.
class CQZLogInterface {
public:
    virtual ~CQZLogInterface() = default;
};

// True when a line of this level would be written: the built-in writer's
// configured level, or any level under another installed writer (it
// filters for itself); false without a writer. Callers that build costly
// texts for a line ask first; WriteLog and its relatives ask before they
// format anything.
bool LogLevelEnabled(int level);

// One log line: the message is formatted into at most 1023 characters.
void WriteLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same with a module number, which is accepted and not written.
void WriteLogModule(int module, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// One log line holding the text unchanged (cut to 1023 characters).
void WriteLogText(int level, const char* text);
void WriteLogModuleText(int module, int level, const char* text);

// Builds the channel-prefixed text "[B:%d,S:%d,C%d,CH%d] %s" into out (cut to
// size - 1 characters, at most 1023) and answers its length. The board index,
// the span's index in its board, the channel's index in its span and the
// global channel number.
int FormatChannelLogText(char* out, size_t size, int board, int span, int channel,
                         int globalChannel, const char* text);

// The writer's entry table. WriteLog and WriteLogModule reach the writer
// through the installed table; tests install their own.
struct qz_log_provider {
    void (*StartLogTrace)(const char* path, int level, int64_t sizeLimit);
    void (*StopLogTrace)();
    void (*Reserved1)();
    void (*Reserved2)();
    void (*TraceLog)(int level, const char* format, ...);
    void (*TraceLogModule)(int module, int level, const char* format, ...);
    void (*Reserved3)();
    void (*Reserved4)();
};

const qz_log_provider* GetLogProvider();
// Installs another table (null: logging does nothing); answers the previous one.
const qz_log_provider* SetLogProvider(const qz_log_provider* provider);

// The built-in writer (the entries of the default table).
// Stores path, level and size limit; starts the writer thread once.
void StartLogTrace(const char* path, int level, int64_t sizeLimit);
// Stops the writer, writes what is still queued and closes the file.
void StopLogTrace();
// Drops the line when level is above the configured level, else formats,
// stamps and queues it.
void TraceLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void TraceLogModule(int module, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Turns the text in buffer into "%s [%s] %s\n" (mark, local time, text), cut
// to size - 1 characters. The mark is "X" for level 1, "!" for level 2 and a
// blank otherwise. Answers the new length.
int FormatLogLine(char* buffer, size_t size, int level);

// Moves the log file to copy 1 and each copy k to k + 1 (copy 9 is deleted);
// copy k replaces the file's extension by the digit k. A path whose file name
// holds no "." is never rotated.
void RotateLogFiles(const char* path);

}  // namespace QZAPI
