#include "api/QZNetCmdClientI.h"

#include <atomic>

namespace QZAPI {
namespace {

std::atomic<QZNetCmdClientI*> g_eventInterface{nullptr};

} // namespace

QZNetCmdClientI::QZNetCmdClientI() { g_eventInterface.store(this); }

QZNetCmdClientI::~QZNetCmdClientI() {
    // A later object may have taken over; leave its registration alone.
    QZNetCmdClientI* self = this;
    g_eventInterface.compare_exchange_strong(self, nullptr);
}

QZNetCmdClientI* GetGlobalEventInterface() { return g_eventInterface.load(); }

} // namespace QZAPI
