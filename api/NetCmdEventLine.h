#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace QZAPI {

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

    char m_text[kMaxLine + 1] = {};
    size_t m_length = 0;
};

} // namespace QZAPI
