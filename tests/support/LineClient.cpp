/*
 * Received bytes gather in m_buffer and leave it line by line, so a line split over several reads
 * still comes out whole. ReadLine refills the buffer, and ReadUntil repeats it under one shared
 * deadline. Exchange sends a command with a sync command behind it and uses the second answer as
 * the end mark.
 */
#include "support/LineClient.h"

#include "support/line_buffer.h"

namespace qztest {

std::optional<std::string> LineClient::ReadLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (std::optional<std::string> line = TakeLine(m_buffer))
            return line;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        // Asking for 1 byte returns as soon as anything arrives; the result may hold more, even
        // several lines.
        const std::string bytes = m_peer.receive(1, left);
        if (bytes.empty())
            return std::nullopt;
        m_buffer += bytes;
    }
}

std::vector<std::string> LineClient::ReadUntil(const std::string& last,
                                               std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<std::string> lines;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Even with no time left, ReadLine first gives out a line that is already buffered.
        std::optional<std::string> line = ReadLine(left);
        if (!line)
            return lines;
        lines.push_back(*line);
        if (*line == last)
            return lines;
    }
}

// A command that answers nothing gives an empty list without waiting for the timeout.
std::vector<std::string> LineClient::Exchange(const std::string& command, const std::string& sync,
                                              const std::string& syncAnswer) {
    if (!Send(command + "\n" + sync + "\n"))
        return {};
    std::vector<std::string> lines = ReadUntil(syncAnswer);
    if (!lines.empty() && lines.back() == syncAnswer)
        lines.pop_back();
    else
        lines.push_back("(no answer to " + sync + ")");
    return lines;
}

} // namespace qztest
