#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "media/rtp/rtp_address.h"
#include "media/rtp/rtp_port_pair.h"
#include "media/rtp/udp_socket.h"

namespace qzrtp {

// UDP/IPv4 transmission parameters: the address to bind (network order, 0 =
// every interface) and the port base: RTP on it, RTCP on the next port. Port
// base 0 takes a free pair.
struct RtpUdpv4TransmissionParams {
    uint32_t bind_ip = 0;
    uint16_t portbase = 0;

    void SetBindIP(uint32_t ip) { bind_ip = ip; }
    void SetPortbase(uint16_t port) { portbase = port; }
};

// The two sockets of a session and its destination list. Sends go to every
// destination (RTCP to the destination's port + 1); receiving drains both
// sockets until they would block. Not thread-safe: the session locks.
class UdpV4Transmitter {
public:
    // Largest datagram taken whole; a longer one is dropped as truncated.
    static constexpr size_t kSlotBytes = 2048;
    static constexpr size_t kBatch = 16;

    UdpV4Transmitter();
    ~UdpV4Transmitter();
    UdpV4Transmitter(const UdpV4Transmitter&) = delete;
    UdpV4Transmitter& operator=(const UdpV4Transmitter&) = delete;

    // Returns 0 or a negative code.
    int Create(const RtpUdpv4TransmissionParams& params);
    // Runs on a pair bound already instead of binding its own; a pair that
    // is not open is refused. Returns 0 or a negative code.
    int Adopt(RtpPortPair pair);
    void Destroy();
    bool IsCreated() const { return m_rtp.IsOpen(); }
    RtpIPv4Address GetLocalRtpAddress() const { return m_rtp.LocalAddress(); }
    RtpIPv4Address GetLocalRtcpAddress() const { return m_rtcp.LocalAddress(); }

    int AddDestination(const RtpIPv4Address& rtp_address);
    int DeleteDestination(const RtpIPv4Address& rtp_address);
    void ClearDestinations();
    size_t DestinationCount() const { return m_destinations.size(); }

    // Sends the datagram `repeat` times to every destination; 0 or the first
    // error.
    int SendRtp(const uint8_t* data, size_t length, int repeat);
    int SendRtcp(const uint8_t* data, size_t length);

    // Reads every waiting datagram of the RTP socket, and of the RTCP socket
    // when rtcp_too, and hands each to on_datagram(bool rtcp, const uint8_t*
    // data, size_t length, const RtpIPv4Address& sender, bool truncated,
    // double arrival): arrival is when the kernel took an RTCP datagram in,
    // on the MonotonicSeconds clock, or negative where it is not known.
    // Returns 0 or a negative code.
    template <typename F>
    int Poll(F&& on_datagram, bool rtcp_too = true) {
        for (int which = 0; which < (rtcp_too ? 2 : 1); ++which) {
            for (;;) {
                const int n = ReceiveBatch(which == 1);
                if (n < 0) {
                    return n;
                }
                for (int i = 0; i < n; ++i) {
                    on_datagram(which == 1, SlotData(i), SlotLength(i), SlotSender(i),
                                SlotTruncated(i), which == 1 ? m_arrivals[static_cast<size_t>(i)] : -1.0);
                }
                if (static_cast<size_t>(n) < kBatch) {
                    break;
                }
            }
        }
        return 0;
    }

    // Waits until a socket is readable, `wake_fd` (when >= 0) is readable, or
    // the time-out passes. Returns 0 or a negative code.
    int Wait(double timeout_seconds, int wake_fd);

private:
    int PrepareSlots();
    int SendTo(int fd, const uint8_t* data, size_t length, bool rtcp, int repeat);
    // Number of datagrams received into the slots, 0 when none wait.
    int ReceiveBatch(bool rtcp);
    const uint8_t* SlotData(int i) const { return m_slots.get() + static_cast<size_t>(i) * kSlotBytes; }
    size_t SlotLength(int i) const;
    RtpIPv4Address SlotSender(int i) const;
    bool SlotTruncated(int i) const;
    // The kernel's receive times of the first n slots of an RTCP batch.
    void NoteArrivals(int n);

    UdpSocket m_rtp;
    UdpSocket m_rtcp;
    std::vector<RtpIPv4Address> m_destinations;
    std::unique_ptr<uint8_t[]> m_slots;
    std::vector<mmsghdr> m_headers;
    std::vector<iovec> m_iovecs;
    std::vector<sockaddr_in> m_senders;
    std::vector<uint8_t> m_controls;  // per slot: room for the receive time
    std::vector<double> m_arrivals;
    std::vector<mmsghdr> m_sendHeaders;
    std::vector<sockaddr_in> m_sendAddresses;
};

}  // namespace qzrtp
