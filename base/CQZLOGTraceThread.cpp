/*
 * Runs the log's write pass on a thread of its own, pausing for less time after a failed pass.
 */
#include "base/CQZLOGTraceThread.h"

#include "base/log_queue.h"

namespace QZAPI {
namespace {

constexpr uint32_t kBatchIntervalMs = 2000;
constexpr uint32_t kRetryAfterFailureMs = 100;

}  // namespace

CQZLOGTraceThread::~CQZLOGTraceThread() {
    // The loop never ends itself, so Join would wait forever without this request.
    RequestStop();
    Join();
}

bool CQZLOGTraceThread::DoUnblockedLoop() {
    const bool waiting = GetQueuedLogLineCount() > 0 || GetDroppedLogLineCount() > 0;
    if (waiting && WriteAllQueuedLogLines(LogPass::Batch) < 0) {
        SleepUnlessStopped(kRetryAfterFailureMs);
        return true;
    }
    SleepUnlessStopped(kBatchIntervalMs);
    return true;
}

}  // namespace QZAPI
