#pragma once
// Cuts the bytes of one connection into command or event lines. Each
// connection has its own cutter, so partial lines of two peers never mix.
//
// A line ends at its line feed. One carriage return right before the line
// feed is stripped, then blanks at both ends; an empty line is skipped. A line
// that holds a NUL byte is dropped whole. A line that grows past 1023
// characters before its line feed arrives is dropped up to that line feed, so
// one peer can never make the engine keep an unbounded line. Used by the one
// thread that reads the connection.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace QZAPI {

class NetCmdLineCutter {
  public:
    // Longest unfinished line kept while its line feed has not arrived.
    static constexpr size_t kMaxLine = 1023;

    enum class Drop {
        TooLong, // reported once per line, as soon as it passes the limit
        Nul,     // reported when the line's line feed arrives
    };

    using LineSink = std::function<void(std::string_view line)>;
    using DropSink = std::function<void(Drop reason)>;

    // Hands every finished line of the bytes to onLine, in order, and every
    // dropped line to onDrop; an unfinished line is kept for the next call.
    void Feed(std::string_view bytes, const LineSink& onLine, const DropSink& onDrop);

    // Bytes of the unfinished line kept so far (0 while one is being dropped).
    size_t PendingBytes() const { return m_pending.size(); }

  private:
    void AddPiece(std::string_view piece, const DropSink& onDrop);
    void FinishLine(const LineSink& onLine, const DropSink& onDrop);

    std::string m_pending;
    bool m_dropping = false; // the current line passed the limit
    bool m_hasNul = false;   // the current line holds a NUL byte
};

// The line with one trailing CR removed, then blanks removed at both ends.
std::string_view TrimNetCmdLine(std::string_view line);

} // namespace QZAPI
