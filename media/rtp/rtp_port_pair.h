#pragma once

#include <cstdint>
#include <utility>

#include "media/rtp/rtp_address.h"
#include "media/rtp/udp_socket.h"
#include "media/rtp/udp_socket_stock.h"

namespace qzrtp {

// The two bound sockets of an RTP port pair: RTP on an even port, RTCP on
// the next. Bound once, when a call chooses the port it offers, and handed
// to the session that runs on it, so no other program can take the port in
// between. Closes both in its destructor when no session took them.
// Move-only.
class RtpPortPair {
public:
    RtpPortPair() = default;
    RtpPortPair(RtpPortPair&&) noexcept = default;
    RtpPortPair& operator=(RtpPortPair&&) noexcept = default;
    RtpPortPair(const RtpPortPair&) = delete;
    RtpPortPair& operator=(const RtpPortPair&) = delete;

    // Binds RTP to local and RTCP to local.port + 1; false (and both closed)
    // when either is taken. Port 0 and 65535 have no pair.
    bool Bind(const RtpIPv4Address& local);
    // The same with two sockets of the stock (opened here when it is empty).
    bool Bind(const RtpIPv4Address& local, UdpSocketStock& stock);
    void Close();
    bool IsOpen() const { return m_rtp.IsOpen() && m_rtcp.IsOpen(); }
    // The RTP port, 0 when not bound.
    uint16_t Port() const { return IsOpen() ? m_port : 0; }

    // For the transmitter that adopts them.
    UdpSocket TakeRtp() { return std::move(m_rtp); }
    UdpSocket TakeRtcp() { return std::move(m_rtcp); }

private:
    bool BindSockets(const RtpIPv4Address& local, UdpSocket rtp, UdpSocket rtcp);

    UdpSocket m_rtp;
    UdpSocket m_rtcp;
    uint16_t m_port = 0;
};

}  // namespace qzrtp
