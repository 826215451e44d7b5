#include "support/free_ports.h"

#include <random>

#include "base/PortAvailability.h"
#include "support/udp_probe.h"

namespace qztest {

uint16_t FreeUdpPortRange(int count) {
    std::random_device seed;
    std::mt19937 pick(seed());
    std::uniform_int_distribution<int> base(10000, 30000);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int start = base(pick) * 2;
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
    for (int attempt = 0; attempt < 100; ++attempt) {
        const uint16_t port = FreeUdpPort();
        if (port != 0 && QZAPI::IsTCPPortAvailable(port, "127.0.0.1")) return port;
    }
    return 0;
}

}  // namespace qztest
