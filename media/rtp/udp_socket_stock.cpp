/*
 * Keeps opened sockets as a stack under one mutex and opens or closes them outside it. Refill
 * measures the free room, opens that many sockets unlocked, then checks the room again while
 * storing them, because other threads may have changed the stock meanwhile.
 */
#include "media/rtp/udp_socket_stock.h"

#include <algorithm>
#include <utility>

namespace qzrtp {

UdpSocket UdpSocketStock::Take() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_sockets.empty()) {
            UdpSocket socket = std::move(m_sockets.back());
            m_sockets.pop_back();
            return socket;
        }
    }
    UdpSocket socket;
    socket.Open();
    return socket;
}

void UdpSocketStock::Refill(size_t count) {
    size_t wanted = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The inner min keeps the subtraction from wrapping below zero: capacity 8 with 6 held and
        // count 5 gives min(5, 2) = 2.
        wanted = std::min(count, m_capacity - std::min(m_capacity, m_sockets.size()));
    }
    // Opened outside the lock: a Take never waits for a socket() call.
    std::vector<UdpSocket> opened;
    opened.reserve(wanted);
    for (size_t i = 0; i < wanted; ++i) {
        UdpSocket socket;
        if (!socket.Open()) {
            break; // out of descriptors: the takers open their own
        }
        opened.push_back(std::move(socket));
    }
    std::vector<UdpSocket> surplus; // another refill came first; closed unlocked
    std::lock_guard<std::mutex> lock(m_lock);
    for (UdpSocket& socket : opened) {
        if (m_sockets.size() < m_capacity) {
            m_sockets.push_back(std::move(socket));
        } else {
            surplus.push_back(std::move(socket));
        }
    }
}

void UdpSocketStock::Clear() {
    // Declared before the lock guard, so it is destroyed after it: the sockets close with the
    // mutex already free.
    std::vector<UdpSocket> closing;
    std::lock_guard<std::mutex> lock(m_lock);
    closing.swap(m_sockets);
}

size_t UdpSocketStock::Size() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_sockets.size();
}

}  // namespace qzrtp
