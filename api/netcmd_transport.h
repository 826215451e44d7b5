#pragma once
// The command transport: the engine's command server and the environment's
// command client over loopback TCP, and the command sequence numbers.

#include <cstdint>
#include <string_view>

namespace QZAPI {

class CQZNetTCPServerSideSocket;

// The sender of a command line that did not come from a client.
inline constexpr int32_t kNoNetCmdClient = -1;

// Engine side.

// Listens on 127.0.0.1 and the port (0: any free port, see
// GetNetCmdServerPort) and starts the server thread. False when a server
// runs already, when the address is not 127.0.0.1 (the server serves this
// host only) or when the listen fails, so the environment never talks to
// another program on its port. The transport must be 0 (TCP).
bool StartNetCmdServer(const char* address, uint16_t port, int32_t transport);
// Closes the listening socket and every client and stops the thread; true.
bool StopNetCmdServer();
// The port the command server listens on; 0 when none runs.
uint16_t GetNetCmdServerPort();
// Queues the line for every client whose channel range holds the channel;
// nothing without a server. Any thread.
void SendEventToClients(int32_t channel, std::string_view line);
// Between the two, event lines wake the command server's thread once, at
// the release, instead of once a line; holds nest and any thread may hold.
// A server started after the hold ignores the release.
void HoldEventLineWakes();
void ReleaseEventLineWakes();
// Queues the line for the one client with the id (a command's sender),
// whatever its range; nothing when that client is gone. Any thread.
void SendLineToClient(int32_t client, std::string_view line);
// Sets a client's range when neither bound is -1 and the socket is given.
// Call under the server's client list lock (the server thread's own
// callbacks run under it).
void SetClientChannelRange(CQZNetTCPServerSideSocket* client, int32_t first, int32_t last);
// The same for the client with the id (a command's sender); false when no
// such client is connected or a bound is -1.
bool SetClientChannelRangeById(int32_t client, int32_t first, int32_t last);

// The next command sequence number: 1 to 32767, the first 5001.
int32_t NextCmdSequence();

// Client side (the environment's).

// Starts the client thread when none runs (and waits 100 ms), then starts a
// connection to host and port. True when the connection was started.
bool ConnectCmdClient(const char* host, uint16_t port);
// Stops the client thread (waiting up to wait_ms), closes its connections
// and deletes it; true.
bool DisconnectCmdClient(int32_t wait_ms);
bool IsCmdClientConnected();
// The lines the client sends first whenever it connects again after its
// connection dropped (it reconnects by itself, with back-off).
void SetCmdClientGreeting(std::string_view lines);
// How often the client connected again after a drop.
uint32_t CmdClientReconnectCount();
// Queues the command line on the client's connection; the channel is not
// used. Nothing without a client. Any thread.
void SendCmdLine(int32_t channel, std::string_view line);

} // namespace QZAPI
