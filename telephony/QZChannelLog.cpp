/*
 * Puts a channel's place in the tree in front of a message and passes the line to the general log
 * or to a module's entry. WriteChannelLogV formats its arguments and hands the text to
 * WriteChannelLogText, which can also be called directly with finished text and tests no level
 * itself.
 */
#include "telephony/QZChannelLog.h"

#include <cstdio>

#include "base/log.h"
#include "base/safe_str.h"
#include "telephony/CQZBoard.h"
#include "telephony/CQZChannel.h"
#include "telephony/CQZSpan.h"

namespace QZAPI {

void WriteChannelLogText(const CQZChannel* channel, int module, int level, const char* text) {
    char line[kLogLineSize];
    if (text == nullptr) {
        text = "";
    }
    if (channel != nullptr) {
        const CQZSpan* span = channel->GetSpan();
        const CQZBoard* board = channel->GetBoard();
        // A channel without a board or span is still logged, with 0 in that place.
        FormatChannelLogText(line, sizeof line, board != nullptr ? board->GetIndex() : 0,
                             span != nullptr ? span->GetIndex() : 0, channel->GetIndex(),
                             channel->GetGlobalNumber(), text);
        text = line;
    }
    if (module >= 0) {
        WriteLogModuleText(module, level, text);
    } else {
        WriteLogText(level, text);
    }
}

void WriteChannelLogV(const CQZChannel* channel, int module, int level, const char* format,
                      va_list args) {
    // Plain channel lines below the level are dropped before any formatting;
    // a module's lines go to its provider, which decides.
    if (module < 0 && !LogLevelEnabled(level)) {
        return;
    }
    char message[kLogLineSize];
    // Keeps the text valid for a null format, which then logs an empty message after the prefix.
    message[0] = '\0';
    if (format != nullptr) {
        vsnprintf(message, sizeof message, format, args);
    }
    WriteChannelLogText(channel, module, level, message);
}

}  // namespace QZAPI
