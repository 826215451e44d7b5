// The RTP port a call offers: bound before it is offered, so a port another
// program holds is never put into an SDP (the call moves to a free pair of
// the range instead), and kept bound until the call's session runs on it.
// Its two sockets come from a stock the span threads refill as they close
// sessions, so the server thread only binds them.
#include "base/log.h"
#include "sip/CQZSIPServer.h"

namespace QZSIPAPI {
namespace {

constexpr int32_t kPortsPerChannel = 4; // RTP, RTCP, video RTP, video RTCP

// The pair bound on every address, as the session that takes it receives.
qzrtp::RtpPortPair BindPair(int64_t port, qzrtp::UdpSocketStock& stock) {
    qzrtp::RtpPortPair pair;
    pair.Bind({0, static_cast<uint16_t>(port)}, stock);
    return pair;
}

} // namespace

qzrtp::RtpPortPair CQZSIPServer::TakeFreeRTPPort(int32_t channel) {
    const int64_t first = m_RTPRange.first;
    const int64_t last = m_RTPRange.last;
    const int64_t own = first + int64_t{kPortsPerChannel} * channel;
    std::lock_guard<std::mutex> lock(m_SparePortsMutex);
    if (own + kPortsPerChannel - 1 <= last) {
        if (qzrtp::RtpPortPair pair = BindPair(own, m_RTPSocketStock); pair.IsOpen()) {
            m_SpareRTPPorts.erase(channel);
            return pair;
        }
    }
    // Spares lie past every channel's own ports.
    const int64_t spares = first + int64_t{kPortsPerChannel} * GetChannelCount();
    for (int64_t port = spares; port + kPortsPerChannel - 1 <= last; port += kPortsPerChannel) {
        bool held = false;
        for (const auto& [other, taken] : m_SpareRTPPorts)
            held = held || (other != channel && taken == port);
        if (held)
            continue;
        qzrtp::RtpPortPair pair = BindPair(port, m_RTPSocketStock);
        if (!pair.IsOpen())
            continue;
        m_SpareRTPPorts[channel] = static_cast<uint16_t>(port);
        QZAPI::WriteLog(QZAPI::QZ_LOG_WARNING,
                        "RTP port %lld of channel %d is in use by another program; the call "
                        "offers %lld",
                        static_cast<long long>(own), channel, static_cast<long long>(port));
        return pair;
    }
    QZAPI::WriteLog(QZAPI::QZ_LOG_ERROR,
                    "No free RTP port pair is left in %lld to %lld for channel %d",
                    static_cast<long long>(first), static_cast<long long>(last), channel);
    return {};
}

void CQZSIPServer::RefillRTPSockets(int32_t pairs) {
    if (pairs > 0) m_RTPSocketStock.Refill(2 * static_cast<size_t>(pairs));
}

} // namespace QZSIPAPI
