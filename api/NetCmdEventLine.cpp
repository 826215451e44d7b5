#include "api/NetCmdEventLine.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "api/NetCmdAnswer.h"
#include "api/netcmd_transport.h"

namespace QZAPI {
namespace {

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

} // namespace

NetCmdEventLine& NetCmdEventLine::Add(const char* format, ...) {
    va_list args;
    va_start(args, format);
    AddFormatted(kMaxLine, format, args);
    va_end(args);
    return *this;
}

NetCmdEventLine& NetCmdEventLine::AddCut(size_t limit, const char* format, ...) {
    va_list args;
    va_start(args, format);
    AddFormatted(limit, format, args);
    va_end(args);
    return *this;
}

void NetCmdEventLine::AddFormatted(size_t limit, const char* format, va_list args) {
    char piece[kMaxLine + 1];
    const int written = std::vsnprintf(piece, sizeof piece, format, args);
    if (written <= 0)
        return;
    const size_t room = kMaxLine - 1 - m_length; // one byte stays for the line feed
    size_t length = std::min({static_cast<size_t>(written), sizeof piece - 1, limit, room});
    if (length < static_cast<size_t>(written)) {
        while (length > 0 && IsContinuationByte(piece[length]))
            --length;
    }
    std::copy_n(piece, length, m_text + m_length);
    m_length += length;
    m_text[m_length] = '\0';
}

std::string_view NetCmdEventLine::Finish() {
    m_text[m_length++] = '\n';
    m_text[m_length] = '\0';
    return std::string_view(m_text, m_length);
}

void NetCmdEventLine::Send(int32_t routing) { SendEventToClients(routing, Finish()); }

void NetCmdEventLine::Answer(int32_t routing) { SendAnswerLine(routing, Finish()); }

} // namespace QZAPI
