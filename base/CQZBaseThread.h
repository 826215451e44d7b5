#pragma once
#include "base/CBaseThread.h"
#include "base/CTimer.h"

namespace QZAPI {

// A thread with a timer list of its own, the base of the DSPs. Each pass of
// its loop processes the list once and does not sleep: subclasses pace
// themselves. Its timers' callbacks run on whichever thread processes the
// list.
class CQZBaseThread : public CBaseThread, public CTimer {
  public:
    CQZBaseThread() = default;
    ~CQZBaseThread() override;

    bool DoUnblockedLoop() override;
};

}  // namespace QZAPI
