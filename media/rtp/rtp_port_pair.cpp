/*
 * Binds two UDP sockets to neighbouring ports, new or from a stock, and keeps both or neither.
 * Both Bind overloads drop the previous pair first, even when the new address is then refused.
 */
#include "media/rtp/rtp_port_pair.h"

#include <utility>

namespace qzrtp {

namespace {

// 65535 is refused because port + 1 would wrap to 0 in 16 bits.
bool HasPair(const RtpIPv4Address& local) { return local.port != 0 && local.port != 0xffff; }

}  // namespace

bool RtpPortPair::Bind(const RtpIPv4Address& local) {
    Close();
    if (!HasPair(local)) {
        return false;
    }
    UdpSocket rtp;
    UdpSocket rtcp;
    rtp.Open();
    rtcp.Open();
    return BindSockets(local, std::move(rtp), std::move(rtcp));
}

bool RtpPortPair::Bind(const RtpIPv4Address& local, UdpSocketStock& stock) {
    Close();
    if (!HasPair(local)) {
        return false;
    }
    UdpSocket rtp = stock.Take();
    return BindSockets(local, std::move(rtp), stock.Take());
}

bool RtpPortPair::BindSockets(const RtpIPv4Address& local, UdpSocket rtp, UdpSocket rtcp) {
    m_rtp = std::move(rtp);
    m_rtcp = std::move(rtcp);
    if (!m_rtp.BindOpen(local) ||
        !m_rtcp.BindOpen({local.ip, static_cast<uint16_t>(local.port + 1)})) {
        // A failed second bind must also release the first socket.
        Close();
        return false;
    }
    m_port = local.port;
    return true;
}

void RtpPortPair::Close() {
    m_rtp.Close();
    m_rtcp.Close();
    m_port = 0;
}

}  // namespace qzrtp
