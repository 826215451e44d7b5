/*
 * Queues outgoing text for a connection and sends it in blocks that end on a line where possible.
 * Append adds at the back while SendSome advances m_sent over the front, so a partial send resumes
 * at the next unsent byte. One mutex guards both and stays held during the send.
 */
#include "api/NetCmdOutputText.h"

#include <algorithm>
#include <climits>

namespace QZAPI {
namespace {

constexpr size_t kSendBlock = 512;

} // namespace

size_t NetCmdSendLength(std::string_view waiting) {
    if (waiting.size() <= kSendBlock)
        return waiting.size();
    // The search includes byte 511: a line feed there gives 512, one at 600 gives 601.
    const size_t lf = waiting.find('\n', kSendBlock - 1);
    return lf == std::string_view::npos ? waiting.size() : lf + 1;
}

bool NetCmdOutputText::Append(std::string_view bytes) {
    CMutexLock lock(m_mutex);
    // Bytes already sent don't count: with limit 1000, 900 stored and 300 sent, 400 more just fit.
    if (m_text.size() - m_sent + bytes.size() > m_limit)
        return false;
    m_text.append(bytes);
    return true;
}

void NetCmdOutputText::SendSome(CBaseSocket& socket) {
    CMutexLock lock(m_mutex);
    const std::string_view waiting = std::string_view(m_text).substr(m_sent);
    if (waiting.empty())
        return;
    const size_t length = std::min<size_t>(NetCmdSendLength(waiting), INT_MAX);
    const int sent = socket.Send(waiting.data(), static_cast<int>(length));
    if (sent <= 0)
        return;
    m_sent += static_cast<size_t>(sent);
    if (m_sent == m_text.size()) {
        m_text.clear();
        m_sent = 0;
    } else if (m_sent > m_text.size() / 2) {
        // Keep the sent front from growing the buffer without end.
        m_text.erase(0, m_sent);
        m_sent = 0;
    }
}

size_t NetCmdOutputText::Waiting() {
    CMutexLock lock(m_mutex);
    return m_text.size() - m_sent;
}

} // namespace QZAPI
