/*
 * Builds one event or answer line in a fixed buffer and hands it to the transport. Formatted text
 * and ready-made pieces both end in AddText, which enforces the length and picks the place of a
 * cut. Finish then appends the line feed, and Send or Answer chooses the route. Finish changes the
 * buffer, so a line is sent once and takes no more pieces afterwards.
 */
#include "api/NetCmdEventLine.h"

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "api/NetCmdAnswer.h"
#include "api/netcmd_transport.h"

namespace QZAPI {
namespace {

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

constexpr uint64_t kEachByte = ~uint64_t{0} / 255; // 0x0101...01

// A zero byte borrows when 1 is taken from it, which sets its top bit. The borrow can also flag a
// 0x01 in the next higher byte, but then the word holds a zero anyway, so the answer for the whole
// word stays right.
constexpr bool HasZeroByte(uint64_t word) {
    return ((word - kEachByte) & ~word & (kEachByte * 0x80)) != 0;
}

// True when one of the eight bytes is unsafe in a value (IsUnsafeEventByte):
// below 0x20, "|" or 0x7F.
constexpr bool HasUnsafeByte(uint64_t word) {
    // 0x1F - 0x20 borrows and sets the top bit, 0x20 - 0x20 does not. Masking with ~word leaves
    // out bytes from 0x80 up, so UTF-8 text passes.
    const bool below = ((word - kEachByte * 0x20) & ~word & (kEachByte * 0x80)) != 0;
    return below || HasZeroByte(word ^ (kEachByte * '|')) ||
           HasZeroByte(word ^ (kEachByte * 0x7F));
}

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

NetCmdEventPiece& NetCmdEventPiece::Clean(const char* text) {
    if (text == nullptr)
        return *this;
    const size_t length = strnlen(text, kCapacity - m_length);
    char* out = m_text + m_length;
    std::memcpy(out, text, length);
    m_length += length;
    // Eight bytes at a time: most values have nothing to blank.
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        // Copying into a local word avoids a misaligned read, since out can start at any offset in
        // the buffer.
        std::memcpy(&word, out + i, sizeof word);
        if (!HasUnsafeByte(word))
            continue;
        for (size_t j = i; j < i + 8; ++j)
            out[j] = IsUnsafeEventByte(out[j]) ? ' ' : out[j];
    }
    for (; i < length; ++i)
        out[i] = IsUnsafeEventByte(out[i]) ? ' ' : out[i];
    return *this;
}

NetCmdEventPiece& NetCmdEventPiece::Number(int64_t value) {
    // The longest int64_t takes 20 characters with its sign, so the conversion always fits.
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
    // vsnprintf returns the length the full text needed, say 1500, while 1023 characters were
    // stored. That is still more than a line has room for, so AddText cuts again and can step back
    // to a character boundary.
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
        // With length 22 and a two-byte character starting at index 21, piece[22] is a
        // continuation byte, so length drops to 21 and the whole character is left out.
        while (length > 0 && IsContinuationByte(piece[length]))
            --length;
    }
    std::copy_n(piece, length, m_text + m_length);
    m_length += length;
    m_text[m_length] = '\0';
}

std::string_view NetCmdEventLine::Finish() {
    // AddText stops at 1022 characters, so the line feed and the terminator still fit in the 1024
    // bytes.
    m_text[m_length++] = '\n';
    m_text[m_length] = '\0';
    return std::string_view(m_text, m_length);
}

void NetCmdEventLine::Send(int32_t routing) { SendEventToClients(routing, Finish()); }

void NetCmdEventLine::Answer(int32_t routing) { SendAnswerLine(routing, Finish()); }

} // namespace QZAPI
