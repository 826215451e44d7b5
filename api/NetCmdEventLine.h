#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace QZAPI {

// True for a byte that may not stand in a field's value: "|" splits fields,
// control characters (and 0x7F) could end or forge a line.
inline bool IsUnsafeEventByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return c == '|' || byte < 0x20 || byte == 0x7F;
}

// One piece of an event line put together from its parts, for the lines a
// call sends: the same text its printf format would give ("%s", "%d"), at
// most the 1023 characters such a piece holds, without parsing a format.
class NetCmdEventPiece {
  public:
    static constexpr size_t kCapacity = 1023;

    NetCmdEventPiece& Text(std::string_view text) {
        const size_t room = kCapacity - m_length;
        m_length += text.copy(m_text + m_length, text.size() < room ? text.size() : room);
        return *this;
    }
    // A value from outside, unsafe bytes turned into blanks; null is "".
    NetCmdEventPiece& Clean(const char* text);
    NetCmdEventPiece& Number(int64_t value);

    std::string_view View() const { return std::string_view(m_text, m_length); }

  private:
    char m_text[kCapacity];
    size_t m_length = 0;
};

// One event line being formatted: pieces are appended while they fit in
// 1022 characters (a piece that does not fit is cut, never inside a UTF-8
// character), and Send adds the line feed and routes it.
class NetCmdEventLine {
  public:
    static constexpr size_t kMaxLine = 1023; // with its line feed

    NetCmdEventLine& Add(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The same, the piece itself cut to at most limit characters.
    NetCmdEventLine& AddCut(size_t limit, const char* format, ...)
        __attribute__((format(printf, 3, 4)));

    // A piece built without a format, cut as Add and AddCut cut theirs.
    NetCmdEventLine& AddPiece(const NetCmdEventPiece& piece, size_t limit = kMaxLine);

    // Ends the line with its line feed and queues it for the clients whose
    // range holds the routing channel.
    void Send(int32_t routing);
    // Ends the line and sends it as an answer: to the sender of the command
    // running on this thread, else routed by the channel (NetCmdAnswer.h).
    void Answer(int32_t routing);

    const char* Text() const { return m_text; }
    size_t Length() const { return m_length; }

  private:
    std::string_view Finish();
    void AddFormatted(size_t limit, const char* format, va_list args);
    void AddText(size_t limit, const char* piece, size_t length);

    char m_text[kMaxLine + 1] = {};
    size_t m_length = 0;
};

} // namespace QZAPI
