/*
 * Holds timeout events in arrival order: Push adds at the back until the limit is reached, Pop
 * moves out the oldest.
 */
#include "sipstack/sip_pending_events.h"

#include "base/log.h"

namespace QZSIPAPI {

bool sip_pending_events::Push(sip_pending_event&& pending) {
    if (m_events.size() >= m_limit) {
        QZAPI::WriteLog(2, "SIP event queue full (%zu events): timeout event 0x%X of ConnID:%u dropped",
                        m_events.size(), pending.event.code, pending.event.connection_id);
        // Nothing has been moved yet, so the caller still holds the event and its message.
        return false;
    }
    m_events.push_back(std::move(pending));
    return true;
}

bool sip_pending_events::Pop(sip_pending_event& out) {
    if (m_events.empty()) return false;
    out = std::move(m_events.front());
    m_events.pop_front();
    return true;
}

}  // namespace QZSIPAPI
