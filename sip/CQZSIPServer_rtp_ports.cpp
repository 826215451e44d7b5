// The RTP port a call offers: opened (bound once) before it is offered, so
// a port another program holds is never put into an SDP; the call moves to
// a free pair of the range instead.
#include "base/bind_probe.h"
#include "base/log.h"
#include "sip/CQZSIPServer.h"

namespace QZSIPAPI {
namespace {

constexpr int32_t kPortsPerChannel = 4; // RTP, RTCP, video RTP, video RTCP

bool PairIsFree(const std::string& address, int64_t port) {
    const auto rtp = static_cast<uint16_t>(port);
    return QZAPI::ProbeBind(QZAPI::BindKind::Udp, "RTP port", address.c_str(), rtp).empty() &&
           QZAPI::ProbeBind(QZAPI::BindKind::Udp, "RTCP port", address.c_str(), rtp + 1).empty();
}

} // namespace

uint16_t CQZSIPServer::TakeFreeRTPPort(int32_t channel, const std::string& address) {
    const int64_t first = m_RTPRange.first;
    const int64_t last = m_RTPRange.last;
    const int64_t own = first + int64_t{kPortsPerChannel} * channel;
    std::lock_guard<std::mutex> lock(m_SparePortsMutex);
    if (own + kPortsPerChannel - 1 <= last && PairIsFree(address, own)) {
        m_SpareRTPPorts.erase(channel);
        return static_cast<uint16_t>(own);
    }
    // Spares lie past every channel's own ports.
    const int64_t spares = first + int64_t{kPortsPerChannel} * GetChannelCount();
    for (int64_t port = spares; port + kPortsPerChannel - 1 <= last; port += kPortsPerChannel) {
        bool held = false;
        for (const auto& [other, taken] : m_SpareRTPPorts)
            held = held || (other != channel && taken == port);
        if (held || !PairIsFree(address, port))
            continue;
        m_SpareRTPPorts[channel] = static_cast<uint16_t>(port);
        QZAPI::WriteLog(QZAPI::QZ_LOG_WARNING,
                        "RTP port %lld of channel %d is in use by another program; the call "
                        "offers %lld",
                        static_cast<long long>(own), channel, static_cast<long long>(port));
        return static_cast<uint16_t>(port);
    }
    QZAPI::WriteLog(QZAPI::QZ_LOG_ERROR,
                    "No free RTP port pair is left in %lld to %lld for channel %d",
                    static_cast<long long>(first), static_cast<long long>(last), channel);
    return 0;
}

} // namespace QZSIPAPI
