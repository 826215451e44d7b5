#pragma once
// The engine side of the command protocol for tests: the command-server
// switch on, a scripted object tree whose Init starts the command server on
// a free loopback port, and clients that are known to have been accepted.

#include <cstdint>
#include <memory>
#include <string>

#include "support/LineClient.h"
#include "support/ScriptedTree.h"

namespace qztest {

class NetCmdEngine {
  public:
    // controls: the channels make their DTMF, tone and fax controls.
    explicit NetCmdEngine(int32_t channels = 2, bool controls = false);

    bool Started() const;
    uint16_t Port() const;
    ScriptedTree& Tree() { return m_tree; }

    // "Status Begin 0|End <last channel>", the answer to "GetStatus".
    std::string StatusRange() const;
    // A client whose "GetStatus" was answered; null when it was not. Every
    // client connected before also receives that answer.
    std::unique_ptr<LineClient> Connect();
    // count clients connected one after the other, each with nothing left to
    // read; fewer when one was not answered.
    std::vector<std::unique_ptr<LineClient>> ConnectClients(int count);
    // The lines the command produced for the client before the answer to a
    // following "GetStatus" (the client's range must hold channel 0).
    std::vector<std::string> Ask(LineClient& client, const std::string& command) const;

  private:
    int32_t m_channels;
    ScriptedTree m_tree;
};

} // namespace qztest
