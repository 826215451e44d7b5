/*
 * Sends and receives RTP and RTCP datagrams over a pair of UDP sockets, in batches through
 * sendmmsg and recvmmsg. Create binds a pair and Adopt takes over a bound one; both end in
 * PrepareSlots, which points the message headers at fixed receive slots. ReceiveBatch fills those
 * slots and the Slot methods read them, so their contents hold only until the next ReceiveBatch,
 * for RTP and RTCP alike. Destroy closes the sockets and forgets the destinations but keeps the
 * slot buffer for a later session.
 */
#include "media/rtp/udpv4_transmitter.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

#include "media/rtp/rtp_errors.h"
#include "media/rtp/rtp_header.h"
#include "platform/socket.h"

namespace qzrtp {

namespace {
constexpr int kPortPairAttempts = 32;
// Room for one ancillary message that carries a timespec, its header and padding included.
// ReceiveBatch gives this much to each RTCP slot.
constexpr size_t kControlBytes = CMSG_SPACE(sizeof(timespec));

// Wall-clock values around 1.7e9 s still resolve to about a quarter of a microsecond in a double.
double Seconds(const timespec& ts) {
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
}  // namespace

UdpV4Transmitter::UdpV4Transmitter() = default;
UdpV4Transmitter::~UdpV4Transmitter() = default;

int UdpV4Transmitter::Create(const RtpUdpv4TransmissionParams& params) {
    if (IsCreated()) {
        return kRtpErrAlreadyCreated;
    }
    if (params.portbase != 0) {
        if (params.portbase == 0xffff) {
            return kRtpErrBind;  // no port for RTCP above it
        }
        // When RTP binds and RTCP does not, Destroy also gives up the RTP port, so that no half
        // pair is left behind.
        if (!m_rtp.Bind({params.bind_ip, params.portbase}) ||
            !m_rtcp.Bind({params.bind_ip, static_cast<uint16_t>(params.portbase + 1)})) {
            Destroy();
            return kRtpErrBind;
        }
    } else {
        // Any free pair: take a port from the kernel, then its neighbour.
        bool bound = false;
        // A try fails when the kernel's port is 65535 or its neighbour is taken: given 40000 with
        // 40001 in use, the loop asks for another port, 32 times at most.
        for (int attempt = 0; attempt < kPortPairAttempts && !bound; ++attempt) {
            if (!m_rtp.Bind({params.bind_ip, 0})) {
                return kRtpErrSocket;
            }
            const uint16_t port = m_rtp.LocalAddress().port;
            bound = port != 0xffff && m_rtcp.Bind({params.bind_ip, static_cast<uint16_t>(port + 1)});
        }
        if (!bound) {
            Destroy();
            return kRtpErrNoPortPair;
        }
    }
    return PrepareSlots();
}

int UdpV4Transmitter::Adopt(RtpPortPair pair) {
    if (IsCreated()) {
        return kRtpErrAlreadyCreated;
    }
    if (!pair.IsOpen()) {
        return kRtpErrBind;
    }
    m_rtp = pair.TakeRtp();
    m_rtcp = pair.TakeRtcp();
    return PrepareSlots();
}

int UdpV4Transmitter::PrepareSlots() {
    // Receive slots are written by the kernel before they are read: not
    // cleared, so a new session (one per call) does not zero 32 KiB.
    if (!m_slots) m_slots.reset(new uint8_t[kSlotBytes * kBatch]);
    m_headers.assign(kBatch, mmsghdr{});
    m_iovecs.assign(kBatch, iovec{});
    m_senders.assign(kBatch, sockaddr_in{});
    m_controls.assign(kBatch * kControlBytes, 0);
    m_arrivals.assign(kBatch, -1.0);
    // What no read changes is set once; ReceiveBatch sets the rest.
    for (size_t i = 0; i < kBatch; ++i) {
        // The headers keep pointers into m_slots, m_senders and m_iovecs, so none of these may be
        // resized without running PrepareSlots again. Slot 3 starts at byte 3 * 2048 = 6144.
        m_iovecs[i] = iovec{m_slots.get() + i * kSlotBytes, kSlotBytes};
        m_headers[i].msg_hdr.msg_name = &m_senders[i];
        m_headers[i].msg_hdr.msg_iov = &m_iovecs[i];
        m_headers[i].msg_hdr.msg_iovlen = 1;
    }
    // RTCP may be read a while after it came: the kernel notes when.
    const int on = 1;
    ::setsockopt(m_rtcp.Fd(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    return kRtpOk;
}

void UdpV4Transmitter::Destroy() {
    m_rtp.Close();
    m_rtcp.Close();
    m_destinations.clear();
}

int UdpV4Transmitter::AddDestination(const RtpIPv4Address& rtp_address) {
    // A destination listed twice would get each datagram twice.
    if (std::find(m_destinations.begin(), m_destinations.end(), rtp_address) !=
        m_destinations.end()) {
        return kRtpErrDestinationExists;
    }
    m_destinations.push_back(rtp_address);
    return kRtpOk;
}

int UdpV4Transmitter::DeleteDestination(const RtpIPv4Address& rtp_address) {
    const auto it = std::find(m_destinations.begin(), m_destinations.end(), rtp_address);
    if (it == m_destinations.end()) {
        return kRtpErrDestinationMissing;
    }
    m_destinations.erase(it);
    return kRtpOk;
}

void UdpV4Transmitter::ClearDestinations() { m_destinations.clear(); }

int UdpV4Transmitter::SendTo(int fd, const uint8_t* data, size_t length, bool rtcp, int repeat) {
    if (fd < 0) {
        return kRtpErrNotCreated;
    }
    if (length > kMaxDatagramBytes) {
        return kRtpErrPacketTooBig;
    }
    // A negative repeat counts as 0 before the cast, which would otherwise turn it into a huge
    // number. Two destinations with repeat 3 make 6 messages; no messages at all is a success.
    const size_t total = m_destinations.size() * static_cast<size_t>(repeat > 0 ? repeat : 0);
    if (total == 0) {
        return kRtpOk;
    }
    // One sendmmsg for all copies: the repeats of one destination go out back
    // to back, as separate sends would.
    m_sendHeaders.assign(total, mmsghdr{});
    // Sized in full before the loop, since each header stores a pointer to its element and later
    // growth would leave those dangling.
    m_sendAddresses.resize(total);
    // All headers share this one iovec because the payload is the same. The cast is there for the
    // iovec type; sending only reads the bytes.
    iovec iov{const_cast<uint8_t*>(data), length};
    size_t k = 0;
    for (const RtpIPv4Address& dest : m_destinations) {
        RtpIPv4Address to = dest;
        if (rtcp) {
            to.port = static_cast<uint16_t>(to.port + 1);
        }
        for (int r = 0; r < repeat; ++r, ++k) {
            m_sendAddresses[k] = to.ToSockaddr();
            msghdr& h = m_sendHeaders[k].msg_hdr;
            h.msg_name = &m_sendAddresses[k];
            h.msg_namelen = sizeof(sockaddr_in);
            h.msg_iov = &iov;
            h.msg_iovlen = 1;
        }
    }
    size_t sent = 0;
    // sendmmsg may take fewer messages than offered: if 4 of 6 go out, the next call starts at
    // header 4. An error other than EINTR ends the send, and the messages not yet taken stay
    // unsent.
    while (sent < total) {
        const int n = ::sendmmsg(fd, m_sendHeaders.data() + sent,
                                 static_cast<unsigned>(total - sent), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return kRtpErrSend;
        }
        sent += static_cast<size_t>(n);
    }
    return kRtpOk;
}

int UdpV4Transmitter::SendRtp(const uint8_t* data, size_t length, int repeat) {
    return SendTo(m_rtp.Fd(), data, length, false, repeat);
}

int UdpV4Transmitter::SendRtcp(const uint8_t* data, size_t length) {
    return SendTo(m_rtcp.Fd(), data, length, true, 1);
}

int UdpV4Transmitter::ReceiveBatch(bool rtcp) {
    const int fd = rtcp ? m_rtcp.Fd() : m_rtp.Fd();
    if (fd < 0) {
        return kRtpErrNotCreated;
    }
    // The kernel overwrites these fields on a read, so they are set again each time. A
    // msg_controllen left at 0 by an earlier RTP batch, for example, would leave no room for the
    // RTCP receive time.
    for (size_t i = 0; i < kBatch; ++i) {
        msghdr& h = m_headers[i].msg_hdr;
        h.msg_namelen = sizeof(sockaddr_in);
        h.msg_control = rtcp ? m_controls.data() + i * kControlBytes : nullptr;
        h.msg_controllen = rtcp ? kControlBytes : 0;
        h.msg_flags = 0;
        m_headers[i].msg_len = 0;
    }
    for (;;) {
        const int n = ::recvmmsg(fd, m_headers.data(), kBatch, MSG_DONTWAIT, nullptr);
        if (n >= 0) {
            if (rtcp) {
                NoteArrivals(n);
            }
            return n;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return 0;
        }
        // An ICMP error queued on the socket is not fatal for the next read.
        if (errno == ECONNREFUSED || errno == EHOSTUNREACH || errno == ENETUNREACH) {
            // The failed read has already taken the pending error off the socket, so the retry
            // moves on to what is queued behind it.
            continue;
        }
        return kRtpErrPoll;
    }
}

void UdpV4Transmitter::NoteArrivals(int n) {
    if (n <= 0) {
        return;
    }
    // The kernel stamps the wall clock; the session counts on the monotonic
    // one: each stamp becomes "that long before now".
    timespec real{};
    timespec mono{};
    ::clock_gettime(CLOCK_REALTIME, &real);
    ::clock_gettime(CLOCK_MONOTONIC, &mono);
    const double realNow = Seconds(real);
    const double monoNow = Seconds(mono);
    for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
        // Reset first, or a slot without a usable stamp would keep the arrival of an earlier
        // batch.
        m_arrivals[i] = -1.0;
        msghdr& h = m_headers[i].msg_hdr;
        for (cmsghdr* c = CMSG_FIRSTHDR(&h); c != nullptr; c = CMSG_NXTHDR(&h, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) {
                continue;
            }
            timespec stamp{};
            // Copied rather than cast, as CMSG_DATA need not be aligned for a timespec.
            std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
            const double ago = realNow - Seconds(stamp);
            // A wall clock set meanwhile makes the stamp useless.
            if (ago >= 0 && ago < 60) {
                // A stamp 0.25 s old when the monotonic clock reads 500.0 becomes 499.75.
                m_arrivals[i] = monoNow - ago;
            }
        }
    }
}

size_t UdpV4Transmitter::SlotLength(int i) const {
    // Bounded by the slot, so that a reader of SlotData stays within its 2048 bytes.
    return std::min<size_t>(m_headers[static_cast<size_t>(i)].msg_len, kSlotBytes);
}

RtpIPv4Address UdpV4Transmitter::SlotSender(int i) const {
    return RtpIPv4Address::FromSockaddr(m_senders[static_cast<size_t>(i)]);
}

bool UdpV4Transmitter::SlotTruncated(int i) const {
    return (m_headers[static_cast<size_t>(i)].msg_hdr.msg_flags & MSG_TRUNC) != 0;
}

int UdpV4Transmitter::Wait(double timeout_seconds, int wake_fd) {
    // wake_fd stands last so that a count of 2 simply leaves it out.
    pollfd fds[3] = {{m_rtp.Fd(), POLLIN, 0}, {m_rtcp.Fd(), POLLIN, 0}, {wake_fd, POLLIN, 0}};
    const nfds_t count = wake_fd >= 0 ? 3 : 2;
    // Rounded up, so 0.0004 s waits 1 ms instead of turning into a poll that returns at once. The
    // cap at 60 s comes before the cast because a large double does not fit an int; a longer wait
    // therefore returns early.
    const double ms = std::ceil(std::max(0.0, timeout_seconds) * 1000.0);
    const int timeout_ms = ms > 60000.0 ? 60000 : static_cast<int>(ms);
    // Readiness and time-out both give kRtpOk; a caller learns which it was by reading the
    // sockets.
    return qzplat::poll_sockets(fds, count, timeout_ms) >= 0 ? kRtpOk : kRtpErrPoll;
}

}  // namespace qzrtp
