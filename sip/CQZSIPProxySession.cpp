/*
 * Owns a site's sessions and finds them by a linear search; a session's address stays valid until
 * Close, as the vector moves only the owning pointers.
 */
#include "sip/CQZSIPProxySession.h"

#include <algorithm>

namespace QZSIPAPI {

CQZSIPProxySession* CQZSIPProxySessionManager::FindByConnectionID(uint32_t id) const {
    // A leg without a connection holds 0, so 0 must match nothing.
    if (id == 0) return nullptr;
    for (const auto& session : m_Sessions) {
        if (session->upstreamId == id || session->downstreamId == id) return session.get();
    }
    return nullptr;
}

CQZSIPProxySession* CQZSIPProxySessionManager::Add(std::unique_ptr<CQZSIPProxySession> session) {
    m_Sessions.push_back(std::move(session));
    return m_Sessions.back().get();
}

void CQZSIPProxySessionManager::Close(CQZSIPProxySession* session) {
    std::erase_if(m_Sessions, [session](const auto& held) { return held.get() == session; });
}

} // namespace QZSIPAPI
