/*
 * Runs the sound DSP on its own thread: construction starts the thread and then raises its
 * priority, destruction stops the frame timer before the thread. A failed start is only logged, so
 * the object can exist without a running thread.
 */
#include "media/localsound/CQZDxDSP.h"

#include <cerrno>

#include "base/log.h"
#include "base/CBaseThread.h"

namespace QZSIPAPI {

namespace {
constexpr int32_t kStopWaitMs = 200;
}

CQZDxDSP::CQZDxDSP(QZAPI::CQZServer* server, int32_t kind) : QZAPI::CQZDSP(server, kind) {
    if (!Start(true)) {
        QZAPI::WriteLog(QZAPI::QZ_LOG_ERROR, "Cannot start the local sound DSP thread.");
        return;
    }
    if (!SetPriority(QZAPI::QZ_THREAD_PRIORITY_TIME_CRITICAL))
        QZAPI::WriteLog(QZAPI::QZ_LOG_ERROR, "Cannot set DSP thread to priority THREAD_PRIORITY_TIME_CRITICAL. error %d", errno);
}

CQZDxDSP::~CQZDxDSP() {
    StopFrameTimer();
    Stop(kStopWaitMs);
    // The base joins the thread whatever the wait gave.
}

}  // namespace QZSIPAPI
