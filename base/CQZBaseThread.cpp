#include "base/CQZBaseThread.h"

namespace QZAPI {

CQZBaseThread::~CQZBaseThread() {
    // The loop uses the timer list, so it must end before the list goes.
    RequestStop();
    Join();
}

bool CQZBaseThread::DoUnblockedLoop() {
    Process();
    return true;
}

}  // namespace QZAPI
