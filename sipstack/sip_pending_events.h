#pragma once
// Timeout events waiting to be handed out, each with the message copy it
// carries. Touched only by the thread that takes the stack's events, so it
// has no lock. Bounded: a check that would queue more drops the surplus
// with a log line rather than grow without limit.

#include <cstddef>
#include <deque>
#include <memory>

#include "sipstack/QZSIPEvent.h"
#include "sipstack/sip_msg.h"

namespace QZSIPAPI {

struct sip_pending_event {
    QZSIPEvent event;
    std::unique_ptr<sip_msg> message;  // null when no copy could be made
};

class sip_pending_events {
public:
    static constexpr size_t kDefaultLimit = 16384;

    explicit sip_pending_events(size_t limit = kDefaultLimit) : m_limit(limit) {}

    // False (and the event dropped) when the queue is full.
    bool Push(sip_pending_event&& pending);
    bool Pop(sip_pending_event& out);
    size_t Count() const { return m_events.size(); }
    void Clear() { m_events.clear(); }

private:
    size_t m_limit;
    std::deque<sip_pending_event> m_events;
};

}  // namespace QZSIPAPI
