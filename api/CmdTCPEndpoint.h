#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/CTCPSocket.h"
#include "base/QZ_RTMB.h"
#include "base/TCQueue.h"
#include "base/TQZEvent.h"

namespace QZAPI {

// What the generic callback TCP server and client report to their host.
enum QZCmdTCPEventType : int32_t {
    QZ_CMDTCP_CONNECTED = 0,  // accepted (server) or connected (client)
    QZ_CMDTCP_CLOSED = 1,     // closed (server) or disconnected (client)
    QZ_CMDTCP_RECEIVED = 2,   // data received
    QZ_CMDTCP_SENT = 3,       // data sent
    QZ_CMDTCP_ERROR = 4,
};

// The host's callback: event type, socket id, bytes (terminated; "" for
// types 0, 1 and 4), their count, the host's user data. The bytes are valid
// during the call only. It runs on the socket thread; it may send, but must
// not destroy the thread that calls it.
using QZCmdTCPCallback = void (*)(int32_t type, int32_t socket, const char* data, int32_t length,
                                  void* user);

// A socket of the callback threads: its id (unique within its thread, so a
// host never names a freed socket) and the bytes waiting to be sent, which
// leave when the socket turns writable: a send ring, and the bytes already
// taken from it that a partial write left unsent (they go first). Touched
// only under the owning thread's socket list lock.
class CmdTCPSocket : public CTCPSocket {
  public:
    CmdTCPSocket(class CmdTCPEndpoint& endpoint, int32_t id);

    int32_t GetId() const { return m_nId; }

    void OnReadable(int byte_count) override;
    void OnWritable() override;
    void OnError() override;
    bool HasOutputWaiting() override;

    // Appends to the bytes waiting; false when they cannot be kept.
    bool QueueOutput(const char* data, int32_t length);
    // The next bytes to write (taken from the ring when none are left
    // over); empty when nothing waits.
    std::string_view NextOutput();
    // Drops the first count bytes of NextOutput (those that were written).
    void ConsumeOutput(size_t count);

  private:
    CmdTCPEndpoint& m_endpoint;
    const int32_t m_nId;
    QZ_RTMB_Ptr m_pRing;
    std::vector<char> m_unsent;
    size_t m_nUnsentOffset = 0;
};

// Queues bytes on the socket with that id among count sockets (at(i) gives
// socket i); false when none has it. Called under the socket list lock.
template <typename At>
bool QueueOnSocketWithId(int count, At at, int32_t id, const char* data, int32_t length) {
    for (int i = 0; i < count; ++i) {
        auto* socket = static_cast<CmdTCPSocket*>(at(i));
        if (socket->GetId() == id)
            return socket->QueueOutput(data, length);
    }
    return false;
}

// The host side of one callback thread: the callback, the report queue and
// the work buffer. Reports are queued by the socket handlers during the
// thread's socket pass and delivered at the start of its next loop pass, on
// the same thread. Owned by its thread.
class CmdTCPEndpoint {
  public:
    // The two log texts are written (level 3) when a report 0 or 1 is
    // delivered.
    CmdTCPEndpoint(QZCmdTCPCallback callback, void* user, const char* connected_text,
                   const char* closed_text);
    // Frees the copies of reports never delivered.
    ~CmdTCPEndpoint();
    CmdTCPEndpoint(const CmdTCPEndpoint&) = delete;
    CmdTCPEndpoint& operator=(const CmdTCPEndpoint&) = delete;

    // Queues one report (100 ms lock wait); types 2 and 3 carry a copy of
    // the bytes. A report that cannot be queued is lost.
    void Report(int32_t type, int32_t socket, const char* data = nullptr, int32_t length = 0);
    // Calls the callback for every queued report, oldest first.
    void Deliver();

    // Reads what the socket has and reports it (type 2).
    void Receive(CmdTCPSocket& socket, int byte_count);
    // Writes the waiting bytes; what was written is reported (type 3) and
    // the rest stays waiting. Called under the socket list lock.
    void Flush(CmdTCPSocket& socket);

  private:
    QZCmdTCPCallback m_callback;
    void* m_pUser;
    const char* m_szConnectedText;
    const char* m_szClosedText;
    TCQueue<TQZEvent> m_reports{true};
    std::vector<char> m_work;  // grows to the largest block read so far
};

}  // namespace QZAPI
