#pragma once
// The SIP transport thread: it only moves datagrams. Every datagram read
// from the SIP socket is queued on the stack's receive queue; whatever the
// send queue holds is sent whenever the socket is writable. A record queued
// for sending wakes the thread. It never parses
// and never resolves a name, so reception keeps up with bursts.

#include <cstdint>

#include "base/CUDPServerThread.h"

namespace QZSIPAPI {

class sip_group;

class CSIPUDPServerThread : public QZAPI::CUDPServerThread {
public:
    // A datagram can carry 65,535 bytes; the transport reads every one
    // whole, so nothing that size or below is ever cut or dropped.
    static constexpr int kMaxDatagram = 65536;
    static constexpr int kReceiveBufferBytes = 4 << 20;

    explicit CSIPUDPServerThread(sip_group& stack);
    ~CSIPUDPServerThread() override;

    // Asks for a large receive buffer, so a burst is held by the kernel
    // until the thread reads it instead of being dropped.
    void OnSocketOpened(QZAPI::CUDPSocket* socket) override;
    void OnDatagram(QZAPI::CUDPSocket* socket, const char* data, int length, uint32_t address,
                    uint16_t port) override;
    void OnWritable(QZAPI::CUDPSocket* socket) override;
    // Writability is asked for only while the send queue holds records.
    bool WantsWritable(QZAPI::CUDPSocket* socket) override;

    // The local port of the SIP socket, 0 while none.
    uint16_t BoundPort();

private:
    sip_group& m_stack;
    // The SIP socket's own address, the destination of every received
    // record; read once when the socket opens (this thread only, after).
    uint32_t m_localAddr = 0;
    uint16_t m_localPort = 0;
};

}  // namespace QZSIPAPI
