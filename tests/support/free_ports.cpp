/*
 * Finds ports for tests and waits until one is in use. The finders draw random candidates or ask a
 * probe socket, and return 0 when they find nothing. A returned port is not reserved, so the
 * caller should bind it soon.
 */
#include "support/free_ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "base/PortAvailability.h"
#include "support/udp_probe.h"

namespace qztest {

uint16_t FreeUdpPortRange(int count) {
    std::random_device seed;
    std::mt19937 pick(seed());
    std::uniform_int_distribution<int> base(10000, 30000);
    for (int attempt = 0; attempt < 200; ++attempt) {
        // Doubling gives an even first port from 20000 to 60000.
        const int start = base(pick) * 2;
        // Keeps the last port within 65535: start 60000 with count 6000 would pass it, so another
        // start is drawn.
        if (start + count > 65536) continue;
        bool free = true;
        for (int p = start; p < start + count && free; ++p) {
            free = QZAPI::IsUDPPortAvailable(static_cast<uint16_t>(p), "0.0.0.0");
        }
        if (free) return static_cast<uint16_t>(start);
    }
    return 0;
}

uint16_t FreeUdpPort() {
    UdpProbe probe;
    return probe.Port();
}

uint16_t FreeSipPort() {
    // Drawn below the kernel's ephemeral ports: a socket bound to port 0
    // (the engine's command server, any client) could otherwise be given
    // the port, or the one after it, between this check and the peer's bind.
    std::random_device seed;
    std::mt19937 pick(seed());
    // With the top at 32000, the following port checked below is at most 32001, still under 32768,
    // where Linux's default ephemeral range begins.
    std::uniform_int_distribution<int> draw(20000, 32000);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto port = static_cast<uint16_t>(draw(pick));
        if (QZAPI::IsUDPPortAvailable(port, "127.0.0.1") &&
            QZAPI::IsTCPPortAvailable(port, "127.0.0.1") &&
            QZAPI::IsTCPPortAvailable(static_cast<uint16_t>(port + 1), "127.0.0.1"))
            return port;
    }
    return 0;
}

bool WaitForUdpListener(uint16_t port, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool taken = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
        // A bind that worked means nobody listens yet; the port is given back at once so that the
        // listener can take it.
        close(fd);
        if (taken) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace qztest
