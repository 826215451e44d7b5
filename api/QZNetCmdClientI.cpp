/*
 * Holds two process-wide atomic pointers, the current event receiver and the thread that drains
 * its queue, and wakes that thread on each post; neither pointer owns its object.
 */
#include "api/QZNetCmdClientI.h"

#include <atomic>

#include "base/CBaseThread.h"

namespace QZAPI {
namespace {

std::atomic<QZNetCmdClientI*> g_eventInterface{nullptr};
std::atomic<CBaseThread*> g_drainThread{nullptr};

} // namespace

QZNetCmdClientI::QZNetCmdClientI() { g_eventInterface.store(this); }

QZNetCmdClientI::~QZNetCmdClientI() {
    // A later object may have taken over; leave its registration alone.
    QZNetCmdClientI* self = this;
    // Clears the slot only if it still holds this object; a failed exchange overwrites the local
    // copy.
    g_eventInterface.compare_exchange_strong(self, nullptr);
}

QZNetCmdClientI* GetGlobalEventInterface() { return g_eventInterface.load(); }

void QZNetCmdClientI::OnEventPosted() {
    if (CBaseThread* thread = g_drainThread.load())
        thread->WakeThread();
}

void SetEventDrainThread(CBaseThread* thread) { g_drainThread.store(thread); }

void ClearEventDrainThread(CBaseThread* thread) {
    CBaseThread* self = thread;
    g_drainThread.compare_exchange_strong(self, nullptr);
}

} // namespace QZAPI
