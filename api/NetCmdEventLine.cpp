#include "api/NetCmdEventLine.h"

#include <algorithm>
#include <charconv>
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

NetCmdEventPiece& NetCmdEventPiece::Text(std::string_view text) {
    const size_t length = std::min(text.size(), kCapacity - m_length);
    std::copy_n(text.data(), length, m_text + m_length);
    m_length += length;
    return *this;
}

NetCmdEventPiece& NetCmdEventPiece::Clean(const char* text) {
    if (text == nullptr)
        return *this;
    while (*text != '\0' && m_length < kCapacity) {
        const char c = *text++;
        m_text[m_length++] = IsUnsafeEventByte(c) ? ' ' : c;
    }
    return *this;
}

NetCmdEventPiece& NetCmdEventPiece::Number(int64_t value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    return Text(std::string_view(digits, static_cast<size_t>(result.ptr - digits)));
}

NetCmdEventLine& NetCmdEventLine::AddPiece(const NetCmdEventPiece& piece, size_t limit) {
    const std::string_view text = piece.View();
    AddText(limit, text.data(), text.size());
    return *this;
}

void NetCmdEventLine::AddFormatted(size_t limit, const char* format, va_list args) {
    char piece[kMaxLine + 1];
    const int written = std::vsnprintf(piece, sizeof piece, format, args);
    if (written <= 0)
        return;
    AddText(limit, piece, std::min(static_cast<size_t>(written), sizeof piece - 1));
}

// A piece of at most kMaxLine characters; where it does not fit it is cut,
// never inside a UTF-8 character.
void NetCmdEventLine::AddText(size_t limit, const char* piece, size_t written) {
    if (written == 0)
        return;
    const size_t room = kMaxLine - 1 - m_length; // one byte stays for the line feed
    size_t length = std::min({written, limit, room});
    if (length < written) {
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
