/*
 * Gathers received bytes into whole lines, whether a line comes in several parts or several lines
 * come at once. Feed splits at line feeds, AddPiece collects or begins a drop, and FinishLine
 * delivers the line and resets the state for the next.
 */
#include "api/NetCmdLineCutter.h"

namespace QZAPI {

std::string_view TrimNetCmdLine(std::string_view line) {
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    const size_t last = line.find_last_not_of(' ');
    return line.substr(first, last - first + 1);
}

void NetCmdLineCutter::Feed(std::string_view bytes, const LineSink& onLine,
                            const DropSink& onDrop) {
    while (!bytes.empty()) {
        const size_t lf = bytes.find('\n');
        AddPiece(bytes.substr(0, lf), onDrop);
        if (lf == std::string_view::npos)
            return;
        FinishLine(onLine, onDrop);
        bytes.remove_prefix(lf + 1);
    }
}

void NetCmdLineCutter::AddPiece(std::string_view piece, const DropSink& onDrop) {
    if (m_dropping || piece.empty())
        return;
    // With 1000 bytes kept, 23 more still fit and 24 start the drop.
    if (m_pending.size() + piece.size() > kMaxLine) {
        m_dropping = true;
        m_pending.clear();
        onDrop(Drop::TooLong);
        return;
    }
    if (piece.find('\0') != std::string_view::npos)
        m_hasNul = true;
    m_pending.append(piece);
}

void NetCmdLineCutter::FinishLine(const LineSink& onLine, const DropSink& onDrop) {
    // A line already reported as too long is not reported again for its NUL.
    if (m_hasNul && !m_dropping)
        onDrop(Drop::Nul);
    if (!m_dropping && !m_hasNul) {
        // The view points into m_pending, which is cleared below, so the sink must copy what it
        // keeps.
        const std::string_view line = TrimNetCmdLine(m_pending);
        if (!line.empty())
            onLine(line);
    }
    m_pending.clear();
    m_dropping = false;
    m_hasNul = false;
}

} // namespace QZAPI
