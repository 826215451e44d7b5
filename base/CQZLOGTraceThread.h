#pragma once

#include "base/CBaseThread.h"

namespace QZAPI {

// The log's writer thread: every 2000 ms it appends the queued lines (at
// most 2000 a pass) to the log file; when the file cannot be opened the lines
// of that pass are dropped and it tries again after 100 ms. Created and
// deleted by StartLogTrace and StopLogTrace.
class CQZLOGTraceThread : public CBaseThread {
public:
    CQZLOGTraceThread() = default;
    ~CQZLOGTraceThread() override;

    bool DoUnblockedLoop() override;
};

}  // namespace QZAPI
