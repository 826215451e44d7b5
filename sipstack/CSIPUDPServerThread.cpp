/*
 * Carries datagrams between the SIP socket and the stack's receive and send queues. OnDatagram
 * wraps incoming bytes in a record with both addresses and pushes it; OnWritable pops records and
 * sends them until the queue is empty or the socket refuses one. OnSocketOpened has to run before
 * the first datagram, because it stores the local address written into each received record. The
 * object is the send queue's consumer from construction until destruction, so the stack must
 * outlive it.
 */
#include "sipstack/CSIPUDPServerThread.h"

#include <sys/socket.h>

#include "base/log.h"
#include "platform/socket.h"
#include "sipstack/sip_destination.h"
#include "sipstack/sip_group.h"
#include "sipstack/sip_message_tap.h"

namespace QZSIPAPI {
namespace {

// WinSock numbers of a socket that cannot take a datagram right now.
constexpr int kWouldBlock = 10035;
constexpr int kNoBuffers = 10055;

}  // namespace

CSIPUDPServerThread::CSIPUDPServerThread(sip_group& stack) : m_stack(stack) {
    m_stack.SendQueue().SetConsumer(this);
}

CSIPUDPServerThread::~CSIPUDPServerThread() {
    // Deregistered first, so the send queue no longer refers to a thread that is stopping. The
    // join then ends the callbacks before the members go away.
    m_stack.SendQueue().SetConsumer(nullptr);
    RequestStop();
    Join();
}

void CSIPUDPServerThread::OnSocketOpened(QZAPI::CUDPSocket* socket) {
    socket->GetLocalAddress(m_localAddr, m_localPort);
    const int bytes = kReceiveBufferBytes;
    // Asks for 4 << 20 = 4,194,304 bytes. A refusal is only logged, and the socket works on with
    // its default size.
    if (!socket->SetOption(SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes))
        QZAPI::WriteLog(2, "SIP UDP socket keeps its default receive buffer");
}

void CSIPUDPServerThread::OnDatagram(QZAPI::CUDPSocket* /*socket*/, const char* data, int length,
                                     uint32_t address, uint16_t port) {
    if (length <= 0) return;
    // A datagram of 65,535 bytes still passes; only a length of 65,536 or more is counted and
    // dropped.
    if (length >= kMaxDatagram) {
        m_stack.Drops().Count(sip_drop_log::kTooLarge);
        return;
    }
    // Tapped before the push, so a datagram lost to a full queue is still seen by the tap.
    TapSIPMessage(0, address, port, m_localAddr, m_localPort, data, length);
    sip_cmd record = MakeSipCmd(data, static_cast<uint32_t>(length));
    record.src_addr = address;
    record.src_port = port;
    record.dst_addr = m_localAddr;
    record.dst_port = m_localPort;
    if (!m_stack.ReceiveQueue().Push(std::move(record)))
        m_stack.Drops().Count(sip_drop_log::kQueueFull);
}

bool CSIPUDPServerThread::WantsWritable(QZAPI::CUDPSocket* /*socket*/) {
    return m_stack.SendQueue().Count() > 0;
}

void CSIPUDPServerThread::OnWritable(QZAPI::CUDPSocket* socket) {
    SipCmdQueue& queue = m_stack.SendQueue();
    sip_cmd record;
    while (queue.Pop(record, false)) {
        const int sent = socket->SendToAddr(record.buffer.data(), static_cast<int>(record.length),
                                            record.dst_addr, record.dst_port);
        // The error is read straight after the send, before another call can overwrite it.
        const int error = sent < 0 ? qzplat::last_socket_error() : 0;
        if (sent < 0 && (error == kWouldBlock || error == kNoBuffers)) {
            // The socket is full for now: the record waits at the head.
            queue.PushFront(std::move(record));
            return;
        }
        QZAPI::WriteLog(4, "Sending out %d bytes! %s:%d\n", sent,
                        qzplat::ipv4_to_text(record.dst_addr).c_str(), record.dst_port);
        // Any other failure ends this round; the records still queued wait for the next writable
        // callback.
        if (sent < 0) return;  // the failed record is dropped
        // Only records that were sent reach the tap.
        TapSIPMessage(1, 0, 0, record.dst_addr, record.dst_port, record.buffer.data(),
                      static_cast<int32_t>(record.length));
    }
}

uint16_t CSIPUDPServerThread::BoundPort() {
    uint16_t port = 0;
    // The list lock keeps the socket in place while its port is read. The port comes from the
    // socket because m_localPort belongs to the transport thread.
    LockSocketList();
    if (QZAPI::CUDPSocket* socket = GetSocket(0)) {
        uint32_t address = 0;
        socket->GetLocalAddress(address, port);
    }
    UnlockSocketList();
    return port;
}

}  // namespace QZSIPAPI
