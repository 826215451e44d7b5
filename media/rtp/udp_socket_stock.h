#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "media/rtp/udp_socket.h"

namespace qzrtp {

// Unbound UDP sockets opened ahead of need. A call's RTP pair is bound on
// the SIP server thread, where opening the two sockets costs more than
// binding them; the thread that closes a call's session opens the sockets
// for a later pair instead, so the number of descriptors stays what it was
// during the call. Holds at most its capacity, and nothing until the first
// refill. Thread-safe.
class UdpSocketStock {
public:
    explicit UdpSocketStock(size_t capacity) : m_capacity(capacity) {
        m_sockets.reserve(capacity);
    }
    UdpSocketStock(const UdpSocketStock&) = delete;
    UdpSocketStock& operator=(const UdpSocketStock&) = delete;

    // An unbound socket from the stock, or a new one when it is empty;
    // closed when none can be opened.
    UdpSocket Take();
    // Opens up to `count` sockets into the stock, never past its capacity.
    void Refill(size_t count);
    // Closes every socket in the stock.
    void Clear();
    size_t Size() const;

private:
    const size_t m_capacity;
    mutable std::mutex m_lock;
    std::vector<UdpSocket> m_sockets;
};

}  // namespace qzrtp
