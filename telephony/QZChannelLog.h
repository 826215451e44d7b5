#pragma once
#include <cstdarg>

namespace QZAPI {

class CQZChannel;

// Log lines of a channel and of the objects that belong to it (its call and
// its controls). The message is formatted once into at most 1023 characters,
// prefixed "[B:%d,S:%d,C%d,CH%d] " with the channel's board index, span
// index, index in the span and global number (no prefix without a channel),
// and written as text: through the module entry for a module of 0 or more.
void WriteChannelLogText(const CQZChannel* channel, int module, int level, const char* text);
void WriteChannelLogV(const CQZChannel* channel, int module, int level, const char* format,
                      va_list args);

}  // namespace QZAPI
