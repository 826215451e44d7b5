#pragma once
#include <cstddef>
#include <string_view>

#include "api/NetCmdLineCutter.h"
#include "api/NetCmdOutputText.h"
#include "base/CTCPSocket.h"

namespace QZAPI {

class CQZNetTCPClientThread;

// The environment's connection to the command server: the command lines
// waiting to be sent (any thread appends, under their own lock) and the
// cutter of the event lines received (client thread only). Made and freed by
// the client thread.
class CQZNetTCPClientSideSocket : public CTCPSocket {
  public:
    // Command lines that may wait at once, as for every growable block.
    static constexpr size_t kMaxWaitingOutput = 209715200 - 1;

    explicit CQZNetTCPClientSideSocket(CQZNetTCPClientThread& owner) : m_owner(owner) {}

    void OnReadable(int byte_count) override;
    void OnWritable() override;

    bool HasOutputWaiting() override { return m_output.Waiting() > 0; }

    // False when the line cannot be kept (the waiting text is full).
    bool QueueCommandLine(std::string_view line) {
        if (!m_output.Append(line))
            return false;
        NotifyOutputQueued();
        return true;
    }
    NetCmdLineCutter& Cutter() { return m_cutter; }

  private:
    CQZNetTCPClientThread& m_owner;
    NetCmdOutputText m_output{kMaxWaitingOutput};
    NetCmdLineCutter m_cutter;
};

} // namespace QZAPI
