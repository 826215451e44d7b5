/*
 * Appends fields to one growing string and decides at the end whether it may be sent. A bad value
 * does not interrupt the chain of calls: its key is remembered, and Finish answers an empty string
 * in place of the line. Finish moves the line out, so a builder serves for one line.
 */
#include "api/NetCmdLineBuilder.h"

#include "base/log.h"

namespace QZAPI {
namespace {

bool CanCarry(std::string_view value) {
    // The explicit length of 4 keeps the NUL in the set; a plain literal would end before it.
    return value.find_first_of(std::string_view("|\r\n\0", 4)) == std::string_view::npos;
}

}  // namespace

NetCmdLineBuilder::NetCmdLineBuilder(std::string_view name) : m_name(name), m_line(name) {}

void NetCmdLineBuilder::AddKey(std::string_view key) {
    // A blank follows the name and a bar each later field, as in "Play CH 3|File a.wav".
    m_line.push_back(m_hasField ? '|' : ' ');
    m_hasField = true;
    m_line.append(key);
    m_line.push_back(' ');
}

NetCmdLineBuilder& NetCmdLineBuilder::Int(std::string_view key, int32_t value) {
    AddKey(key);
    m_line.append(std::to_string(value));
    return *this;
}

NetCmdLineBuilder& NetCmdLineBuilder::UInt(std::string_view key, uint32_t value) {
    AddKey(key);
    m_line.append(std::to_string(value));
    return *this;
}

NetCmdLineBuilder& NetCmdLineBuilder::Text(std::string_view key, NetCmdText value) {
    // Only the first offending key is kept for the log.
    if (!CanCarry(value.View()) && m_refusedKey.empty())
        m_refusedKey = key;
    AddKey(key);
    m_line.append(value.View());
    return *this;
}

NetCmdLineBuilder& NetCmdLineBuilder::TextIfAny(std::string_view key, NetCmdText value) {
    if (!value.IsEmpty())
        Text(key, value);
    return *this;
}

std::string NetCmdLineBuilder::Finish() {
    if (!m_refusedKey.empty()) {
        WriteLog(QZ_LOG_ERROR,
                 "Command %s not sent: the value of %s holds \"|\", a line break or NUL",
                 m_name.c_str(), m_refusedKey.c_str());
        return {};
    }
    m_line.push_back('\n');
    // The line feed is already counted: 1022 characters before it pass, 1023 do not.
    if (m_line.size() > kNetCmdMaxLine) {
        WriteLog(QZ_LOG_ERROR, "Command %s not sent: the line is longer than %zu characters",
                 m_name.c_str(), kNetCmdMaxLine);
        return {};
    }
    return std::move(m_line);
}

std::string NetCmdChannelLine(std::string_view name, int32_t ch) {
    return NetCmdLineBuilder(name).Int("CH", ch).Finish();
}

}  // namespace QZAPI
