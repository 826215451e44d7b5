/*
 * Runs a scripted tree with its command server and hands out clients connected to it. GetStatus
 * serves as the sync command: its answer, built by StatusRange, shows Connect that the server is
 * serving the client and tells Ask where a command's lines end. The constructor reports no
 * failure, so callers check Started first.
 */
#include "support/NetCmdEngine.h"

#include "api/netcmd_transport.h"
#include "telephony/QZNetCmdServerAddress.h"

namespace qztest {
namespace {

// Turns the command-server switch on (for the whole process) before the
// tree is built, so that the tree's Init starts the command server.
int32_t SwitchOn(int32_t channels) {
    QZAPI::SetNetCmdServerAddress("127.0.0.1", 0, 0);
    return channels;
}

} // namespace

// SwitchOn is evaluated as an argument, so the switch is on before the ScriptedTree constructor
// calls Init.
NetCmdEngine::NetCmdEngine(int32_t channels, bool controls)
    : m_channels(channels), m_tree(SwitchOn(channels), controls) {}

bool NetCmdEngine::Started() const { return m_tree.Started() && Port() != 0; }

uint16_t NetCmdEngine::Port() const { return QZAPI::GetNetCmdServerPort(); }

std::string NetCmdEngine::StatusRange() const {
    // Channels count from 0: 2 channels give "Status Begin 0|End 1".
    return "Status Begin 0|End " + std::to_string(m_channels - 1);
}

std::unique_ptr<LineClient> NetCmdEngine::Connect() {
    auto client = std::make_unique<LineClient>(Port());
    if (!client->Connected() || !client->Send("GetStatus\n"))
        return nullptr;
    const std::vector<std::string> lines = client->ReadUntil(StatusRange());
    if (lines.empty() || lines.back() != StatusRange())
        return nullptr;
    return client;
}

std::vector<std::unique_ptr<LineClient>> NetCmdEngine::ConnectClients(int count) {
    std::vector<std::unique_ptr<LineClient>> clients;
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<LineClient> client = Connect();
        if (!client)
            break;
        clients.push_back(std::move(client));
    }
    return clients;
}

std::vector<std::string> NetCmdEngine::Ask(LineClient& client, const std::string& command) const {
    return client.Exchange(command, "GetStatus", StatusRange());
}

} // namespace qztest
