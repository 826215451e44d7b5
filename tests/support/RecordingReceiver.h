#pragma once
// An environment stand-in for tests: a QZNetCmdClientI that records every
// receiver call as its readable line ("Idle ch=1 code=486 text=\"Busy\""),
// and every event of its own queue ("OnEvent 8193"). It is the global event
// interface while it lives. Calls may come from the command client thread.

#include <mutex>
#include <string>
#include <vector>

#include "api/NetCmdReceiverText.h"
#include "api/QZNetCmdClientI.h"

namespace qztest {

class RecordingReceiver : public QZAPI::NetCmdReceiverText<QZAPI::QZNetCmdClientI> {
  public:
    std::vector<std::string> Calls() const;
    // Waits up to 5 s until count calls were recorded.
    bool WaitForCalls(size_t count) const;

    void OnReceiverText(std::string line) override;
    void OnEvent(const QZAPI::TQZEvent& event) override;

  private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

} // namespace qztest
