#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "api/CQZAPIEnv.h"
#include "api/NetCmdReceiverText.h"

namespace qzhost {

// The environment of qzsiphost: every event that reaches it becomes one
// readable line ("Dialing ch=0 caller=\"alice\" callee=\"bob\""), queued on
// the command client thread and taken by the main thread, which prints it.
class HostEnvironment : public QZAPI::NetCmdReceiverText<QZAPI::CQZAPIEnv> {
  public:
    // The lines queued since the last call, oldest first.
    std::vector<std::string> TakeLines();

    void OnReceiverText(std::string line) override;

  private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

} // namespace qzhost
