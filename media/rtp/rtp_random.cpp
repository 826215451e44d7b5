#include "media/rtp/rtp_random.h"

#include <sys/random.h>

#include <cerrno>
#include <chrono>
#include <cstddef>

namespace qzrtp {

uint32_t RandomU32() {
    uint32_t value = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&value);
    size_t filled = 0;
    while (filled < sizeof value) {
        const ssize_t n = getrandom(bytes + filled, sizeof value - filled, 0);
        if (n > 0) {
            filled += static_cast<size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            // No kernel source at all: fall back on the clock so the session
            // still starts; never reached on a supported kernel.
            return static_cast<uint32_t>(
                std::chrono::steady_clock::now().time_since_epoch().count() * 2654435761u);
        }
    }
    return value;
}

}  // namespace qzrtp
