#include "media/rtp/rtp_port_pair.h"

namespace qzrtp {

bool RtpPortPair::Bind(const RtpIPv4Address& local) {
    Close();
    if (local.port == 0 || local.port == 0xffff) {
        return false;
    }
    if (!m_rtp.Bind(local) ||
        !m_rtcp.Bind({local.ip, static_cast<uint16_t>(local.port + 1)})) {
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
