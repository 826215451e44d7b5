#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "api/NetCmdLineCutter.h"
#include "api/NetCmdOutputText.h"
#include "api/QZRange.h"
#include "base/CTCPSocket.h"

namespace QZAPI {

class CQZNetTCPServerThread;

// One accepted client of the command server: its id (never reused while the
// server runs, so a command names its sender safely after the sender left),
// the channel range whose event lines it receives, its own line cutter and
// the event lines waiting to be sent. Made and freed by the server thread;
// the range is read and written under the server's client list lock, the
// output under its own lock, the cutter on the server thread only.
class CQZNetTCPServerSideSocket : public CTCPSocket {
  public:
    // Event lines a client may leave unread before it is closed.
    static constexpr size_t kMaxWaitingOutput = 4u * 1024u * 1024u;

    CQZNetTCPServerSideSocket(CQZNetTCPServerThread& owner, int32_t id, QZRange range)
        : m_owner(owner), m_nId(id), m_range(range) {}

    void OnReadable(int byte_count) override;
    void OnWritable() override;

    int32_t GetId() const { return m_nId; }
    const QZRange& GetChannelRange() const { return m_range; }
    void SetChannelRange(int32_t first, int32_t last) { m_range = QZRange{first, last}; }

    // Queues an event line; false (and the client marked for closing) when
    // the waiting output would pass kMaxWaitingOutput.
    bool QueueEventLine(std::string_view line);
    // The same without waking the server thread: the caller wakes it.
    bool AppendEventLine(std::string_view line);
    bool HasOverflowed() const { return m_bOverflowed.load(); }
    size_t WaitingOutput() { return m_output.Waiting(); }

    NetCmdLineCutter& Cutter() { return m_cutter; }

    // The peer as "a.b.c.d" and port, noted at accept for log lines.
    void NotePeer();
    const char* PeerAddress() const { return m_szPeer; }
    uint16_t PeerPort() const { return m_nPeerPort; }

    // Set when the client was refused at accept (no disconnect line then).
    void MarkRefused() { m_bRefused = true; }
    bool IsRefused() const { return m_bRefused; }

  private:
    CQZNetTCPServerThread& m_owner;
    const int32_t m_nId;
    QZRange m_range;
    NetCmdOutputText m_output{kMaxWaitingOutput};
    NetCmdLineCutter m_cutter;
    std::atomic<bool> m_bOverflowed{false};
    char m_szPeer[64] = {};
    uint16_t m_nPeerPort = 0;
    bool m_bRefused = false;
};

} // namespace QZAPI
