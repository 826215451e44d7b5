/*
 * Passes events between threads through a queue of 200 records made in the constructor; draining
 * stops as soon as a pop without waiting fails.
 */
#include "base/CQZEventInterface.h"

namespace QZAPI {
namespace {
constexpr int32_t kQueueCapacity = 200;
constexpr int32_t kPostLockWaitMs = 100;
}  // namespace

CQZEventInterface::CQZEventInterface() { CreateQueue(); }

CQZEventInterface::~CQZEventInterface() = default;

void CQZEventInterface::OnEvent(const TQZEvent&) {}

void CQZEventInterface::CreateQueue() {
    m_pEventQueue = std::make_unique<TCQueue<TQZEvent>>(kQueueCapacity, true, false);
}

bool CQZEventInterface::PostEvent(const TQZEvent& event) {
    TCQueue<TQZEvent>* queue = m_pEventQueue.get();
    if (!queue || !queue->PushAndSignal(&event, kPostLockWaitMs))
        return false;
    // The hook runs after the push, so a thread woken by it can already find the record.
    OnEventPosted();
    return true;
}

void CQZEventInterface::ProcessEvents() {
    TQZEvent event;
    for (;;) {
        TCQueue<TQZEvent>* queue = m_pEventQueue.get();
        if (!queue || !queue->PopWait(&event, 0))
            return;
        OnEvent(event);
    }
}

}  // namespace QZAPI
