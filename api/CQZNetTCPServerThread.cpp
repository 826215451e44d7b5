/*
 * Runs the command lines of many clients and spreads event lines back to them. ReceiveFrom stores
 * finished lines with their sender's id; a later DoUnblockedLoop pass runs them and then closes
 * clients whose output overflowed. SendEventToClients appends under the client list lock and wakes
 * the thread after letting it go. A hold count under m_wakeMutex merges the wakes of many lines
 * into one.
 */
#include "api/CQZNetTCPServerThread.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>

#include <algorithm>

#include "api/NetCmdPeerUser.h"
#include "api/handleServerCmd.h"
#include "api/netcmd_mask.h"
#include "platform/tick.h"
#include "telephony/CQZServer.h"

namespace QZAPI {
namespace {

// The test is a strict greater-than, so a pass of 2 ms is not logged and one of 3 ms is.
constexpr uint32_t kSlowPassMs = 2;

// Every client starts with all channels of the server (none without one).
QZRange AllChannels() {
    CQZServer* server = GetServer();
    if (server == nullptr)
        return QZRange{};
    // With 30 channels this is 0 to 29.
    return QZRange{0, server->GetChannelCount() - 1};
}

} // namespace

CQZNetTCPServerThread::CQZNetTCPServerThread() = default;

CQZNetTCPServerThread::~CQZNetTCPServerThread() {
    // The loop has to be over before CloseAll frees clients, and both happen while this class's
    // overrides can still be called.
    Stop(-1);
    Join();
    CloseAll();
}

CTCPSocket* CQZNetTCPServerThread::CreateClientSocket() {
    // Ids start at 1, and INT32_MAX is followed by 1 instead of overflowing, so 0 is not given to
    // a client.
    m_nLastClientId = m_nLastClientId == INT32_MAX ? 1 : m_nLastClientId + 1;
    return new CQZNetTCPServerSideSocket(*this, m_nLastClientId, AllChannels());
}

void CQZNetTCPServerThread::DeleteClientSocket(CTCPSocket* socket) { delete socket; }

void CQZNetTCPServerThread::OnClientConnected(CTCPSocket* socket) {
    auto* client = static_cast<CQZNetTCPServerSideSocket*>(socket);
    // Comes first because the log lines below, the refusal included, print the noted address.
    client->NotePeer();
    // Commands may place calls and record files: only programs of the user
    // that runs the engine may send them.
    if (!IsPeerOfOwnUser(*client)) {
        WriteLogModule(kLogModule, QZ_LOG_WARNING,
                       "Refused %s:%d: the connection is not one of this user's programs",
                       client->PeerAddress(), client->PeerPort());
        // Marked before the close, since OnClientDisconnected reads the mark to leave out its log
        // line.
        client->MarkRefused();
        CloseClient(client);
        return;
    }
    // Lines leave in blocks as soon as they are queued; waiting for the
    // peer's acknowledgement first would only delay them.
    const int noDelay = 1;
    client->SetOption(IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    WriteLogModule(kLogModule, QZ_LOG_INFO, "Connected from %s:%d", client->PeerAddress(),
                   client->PeerPort());
}

void CQZNetTCPServerThread::OnClientDisconnected(CTCPSocket* socket) {
    auto* client = static_cast<CQZNetTCPServerSideSocket*>(socket);
    if (!client->IsRefused())
        WriteLogModule(kLogModule, QZ_LOG_INFO, "Disconnected from %s:%d", client->PeerAddress(),
                       client->PeerPort());
}

short CQZNetTCPServerThread::ClientWaitEvents(CTCPSocket* socket) {
    auto* client = static_cast<CQZNetTCPServerSideSocket*>(socket);
    // POLLOUT is asked for only while output waits; otherwise poll would return at once for a
    // writable socket and the loop would spin.
    return client->WaitingOutput() > 0 ? POLLIN | POLLOUT : POLLIN;
}

void CQZNetTCPServerThread::ReceiveFrom(CQZNetTCPServerSideSocket& client, int byte_count) {
    auto onLine = [&](std::string_view line) {
        const std::string masked = MaskSecrets(line);
        WriteLogModule(kLogModule, QZ_LOG_INFO,
                       "NetTCPServerSideSocket - get tcp message[%s] from %s:%d", masked.c_str(),
                       client.PeerAddress(), client.PeerPort());
        // Keeps the id and not the socket pointer: the client may be freed before its line runs,
        // and a lookup by id then just finds nothing.
        m_received.push_back(ReceivedLine{client.GetId(), std::string(line)});
    };
    auto onDrop = [&](NetCmdLineCutter::Drop reason) {
        WriteLogModule(kLogModule, QZ_LOG_WARNING,
                       reason == NetCmdLineCutter::Drop::TooLong
                           ? "over-long command line from %s:%d dropped"
                           : "command line with a NUL byte from %s:%d dropped",
                       client.PeerAddress(), client.PeerPort());
    };
    int remaining = byte_count;
    while (remaining > 0) {
        // Large input is read in pieces: with a 4096-byte buffer, 10000 bytes come as 4096, 4096
        // and 1808.
        const int received =
            client.Receive(ReceiveBuffer(), std::min(remaining, ReceiveBufferSize()));
        if (received < 1)
            return; // nothing is lost: what was not read is read next pass
        client.Cutter().Feed(std::string_view(ReceiveBuffer(), static_cast<size_t>(received)),
                             onLine, onDrop);
        remaining -= received;
    }
}

bool CQZNetTCPServerThread::DoUnblockedLoop() {
    const uint32_t start = qzplat::tick_now();
    RunReceivedLines();
    const uint32_t took = qzplat::tick_elapsed(qzplat::tick_now(), start);
    if (took > kSlowPassMs)
        WriteLogModule(kLogModule, QZ_LOG_WARNING,
                       "CQZNetTCPServerThread::DoUnblockedLoop takes %u ms", took);
    // Follows the commands, so a client that overflowed from their event lines is closed in the
    // same pass.
    CloseOverflowedClients();
    return CTCPServerThread::DoUnblockedLoop();
}

// Runs outside the client list lock: executors take channel mutexes, and
// the event lines they write take the list lock after them.
void CQZNetTCPServerThread::RunReceivedLines() {
    if (m_received.empty())
        return;
    m_running.swap(m_received);
    for (const ReceivedLine& line : m_running) {
        // A stop drops the lines not yet run: if it comes during the second of five, the last
        // three are cleared unrun.
        if (IsStopRequested())
            break;
        handleServerCmd(line.text, line.client);
    }
    m_running.clear();
}

void CQZNetTCPServerThread::CloseOverflowedClients() {
    // Read and cleared in one step before the scan. An overflow noted during the scan sets the
    // flag again for the next pass, where clearing it afterwards could wipe that out.
    if (!m_bOverflow.exchange(false))
        return;
    LockClientList();
    // Walks downwards, so the indexes still to visit stay right even if CloseClient takes an entry
    // out of the list.
    for (int i = GetClientCount() - 1; i >= 0; --i) {
        auto* client = static_cast<CQZNetTCPServerSideSocket*>(GetClient(i));
        if (client == nullptr || !client->HasOverflowed())
            continue;
        WriteLogModule(kLogModule, QZ_LOG_WARNING,
                       "Closing %s:%d: it left more than %zu bytes of event lines unread",
                       client->PeerAddress(), client->PeerPort(),
                       CQZNetTCPServerSideSocket::kMaxWaitingOutput);
        CloseClient(client);
    }
    UnlockClientList();
}

void CQZNetTCPServerThread::SendEventToClients(int32_t channel, std::string_view line) {
    bool queued = false;
    LockClientList();
    const int count = GetClientCount();
    for (int i = 0; i < count; ++i) {
        auto* client = static_cast<CQZNetTCPServerSideSocket*>(GetClient(i));
        if (!client->GetChannelRange().Contains(channel))
            continue;
        // Appends without notifying, as the wake has to wait until the list lock is let go.
        if (client->AppendEventLine(line))
            queued = true;
        else
            m_bOverflow.store(true);
    }
    UnlockClientList();
    // Woken while the list was held, this thread would only wait for it.
    if (queued)
        WakeForOutput();
}

void CQZNetTCPServerThread::WakeForOutput() {
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        // Under a hold the wake is noted as owed, once for however many lines come.
        if (m_nWakeHolds > 0) {
            m_bWakeOwed = true;
            return;
        }
    }
    // Called with m_wakeMutex let go, so that no other lock is taken under it.
    WakeThread();
}

void CQZNetTCPServerThread::HoldWakes() {
    std::lock_guard<std::mutex> lock(m_wakeMutex);
    ++m_nWakeHolds;
}

void CQZNetTCPServerThread::ReleaseWakes() {
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        // The order of the tests matters: a release without a hold returns before the count could
        // drop below 0. With two holds and a line queued meanwhile, the first release takes 2 to 1
        // and returns, the second reaches 0 and wakes the thread.
        if (m_nWakeHolds == 0 || --m_nWakeHolds > 0 || !m_bWakeOwed)
            return;
        m_bWakeOwed = false;
    }
    WakeThread();
}

template <typename Action> bool CQZNetTCPServerThread::WithClient(int32_t client, Action action) {
    // The action runs under this lock, so it should be short: other threads sending events wait
    // for it.
    LockClientList();
    bool found = false;
    const int count = GetClientCount();
    for (int i = 0; i < count && !found; ++i) {
        auto* socket = static_cast<CQZNetTCPServerSideSocket*>(GetClient(i));
        if (socket->GetId() == client) {
            action(*socket);
            found = true;
        }
    }
    UnlockClientList();
    return found;
}

bool CQZNetTCPServerThread::SendToClient(int32_t client, std::string_view line) {
    // The result tells whether the client was found; a line refused for lack of room still gives
    // true and shows in m_bOverflow.
    return WithClient(client, [&](CQZNetTCPServerSideSocket& socket) {
        if (!socket.QueueEventLine(line))
            m_bOverflow.store(true);
    });
}

bool CQZNetTCPServerThread::SetClientChannelRange(int32_t client, int32_t first, int32_t last) {
    return WithClient(client, [&](CQZNetTCPServerSideSocket& socket) {
        // SendEventToClients reads the range under the same lock, so it cannot see a new first
        // with an old last.
        socket.SetChannelRange(first, last);
    });
}

} // namespace QZAPI
