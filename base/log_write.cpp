// WriteLog and its relatives: format once, then hand the text on as "%s".

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "base/log.h"
#include "base/safe_str.h"

namespace QZAPI {
namespace {

// LogLevelEnabled knows this provider by its TraceLog entry and applies the built-in level only to
// it.
const qz_log_provider kBuiltInProvider = {
    StartLogTrace, StopLogTrace, nullptr, nullptr, TraceLog, TraceLogModule, nullptr, nullptr,
};

// Holds just the pointer, so an installed provider must stay alive as long as a thread may still
// be calling through it.
std::atomic<const qz_log_provider*> g_provider{&kBuiltInProvider};

void FormatMessage(char (&text)[kLogLineSize], const char* format, va_list args) {
    // Ended first, so a null format yields an empty text and not uninitialised bytes.
    text[0] = '\0';
    if (format)
        vsnprintf(text, sizeof text, format, args);
}

}  // namespace

const qz_log_provider* GetLogProvider() { return g_provider.load(std::memory_order_acquire); }

// Answers the former provider, so the caller can put it back. Null switches logging off, as
// LogLevelEnabled is then false for every level.
const qz_log_provider* SetLogProvider(const qz_log_provider* provider) {
    return g_provider.exchange(provider, std::memory_order_acq_rel);
}

void WriteLogText(int level, const char* text) {
    const qz_log_provider* provider = GetLogProvider();
    // Checks the level again although WriteLog has done so, because this function is also called
    // directly.
    if (!provider || !provider->TraceLog || !LogLevelEnabled(level))
        return;
    char line[kLogLineSize];
    SafeStrCopy(line, sizeof line, text ? text : "");
    // The text travels as an argument, so a "%" in it, as in "50%d", is printed and not read as a
    // conversion.
    provider->TraceLog(level, "%s", line);
}

// Does not test the level itself: WriteLogModule does so before the call, and on a direct call the
// filtering is left to the provider, as QueueLine does in the built-in one.
void WriteLogModuleText(int module, int level, const char* text) {
    const qz_log_provider* provider = GetLogProvider();
    if (!provider || !provider->TraceLogModule)
        return;
    char line[kLogLineSize];
    SafeStrCopy(line, sizeof line, text ? text : "");
    provider->TraceLogModule(module, level, "%s", line);
}

void WriteLog(int level, const char* format, ...) {
    if (!LogLevelEnabled(level))
        return;  // a dropped line is never formatted
    char text[kLogLineSize];
    va_list args;
    va_start(args, format);
    FormatMessage(text, format, args);
    va_end(args);
    WriteLogText(level, text);
}

void WriteLogModule(int module, int level, const char* format, ...) {
    if (!LogLevelEnabled(level))
        return;
    char text[kLogLineSize];
    va_list args;
    va_start(args, format);
    FormatMessage(text, format, args);
    va_end(args);
    WriteLogModuleText(module, level, text);
}

// Puts the channel's place before the text: board 0, span 1, channel 2, global channel 33 and
// "ringing" give "[B:0,S:1,C2,CH33] ringing". A larger buffer is used only up to kLogLineSize.
int FormatChannelLogText(char* out, size_t size, int board, int span, int channel,
                         int globalChannel, const char* text) {
    if (size > kLogLineSize)
        size = kLogLineSize;
    return SafeFormat(out, size, "[B:%d,S:%d,C%d,CH%d] %s", board, span, channel, globalChannel,
                      text ? text : "");
}

}  // namespace QZAPI
