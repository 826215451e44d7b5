#pragma once
// Builds one command line field by field and refuses it as a whole when a
// value could change the line's meaning.

#include <cstdint>
#include <string>
#include <string_view>

namespace QZAPI {

// Longest command line, its line feed included.
constexpr size_t kNetCmdMaxLine = 1023;

// A text value of a command line; a null C string is empty.
class NetCmdText {
public:
    NetCmdText(const char* text) : m_text(text ? text : "") {}  // NOLINT: implicit
    NetCmdText(const std::string& text) : m_text(text) {}       // NOLINT: implicit
    NetCmdText(std::string_view text) : m_text(text) {}         // NOLINT: implicit
    std::string_view View() const { return m_text; }
    bool IsEmpty() const { return m_text.empty(); }

private:
    std::string_view m_text;
};

// "Name Key value|Key value...\n". A value holding "|", CR, LF or NUL would
// split the field or the line, so the whole line is refused: Finish answers ""
// and writes one level-1 log line naming the command and the key (never the
// value). A line that does not fit in 1023 characters is refused the same way.
class NetCmdLineBuilder {
public:
    explicit NetCmdLineBuilder(std::string_view name);

    NetCmdLineBuilder& Int(std::string_view key, int32_t value);
    NetCmdLineBuilder& UInt(std::string_view key, uint32_t value);
    NetCmdLineBuilder& Text(std::string_view key, NetCmdText value);
    // The field only when its value is not empty.
    NetCmdLineBuilder& TextIfAny(std::string_view key, NetCmdText value);

    std::string Finish();

private:
    void AddKey(std::string_view key);

    std::string m_name;
    std::string m_line;
    std::string m_refusedKey;
    bool m_hasField = false;
};

// "Name CH %d\n": the form of every command that names one channel only.
std::string NetCmdChannelLine(std::string_view name, int32_t ch);

}  // namespace QZAPI
