#include "media/rtp/rtp_random.h"

#include <sys/random.h>

#include <cerrno>
#include <chrono>
#include <cstddef>

namespace qzrtp {
namespace {

// Values read from the kernel in one system call and handed out once each;
// a call's session takes several (SSRC, sequence, timestamp, CNAME, RTCP
// intervals), and a call setup rate in the thousands a second made one
// getrandom per value a cost of its own. Each thread draws from its own.
struct RandomBatch {
    static constexpr size_t kValues = 64;
    uint32_t values[kValues];
    size_t next = kValues;

    bool Refill() {
        auto* bytes = reinterpret_cast<unsigned char*>(values);
        size_t filled = 0;
        while (filled < sizeof values) {
            const ssize_t n = getrandom(bytes + filled, sizeof values - filled, 0);
            if (n > 0) {
                filled += static_cast<size_t>(n);
            } else if (n < 0 && errno != EINTR) {
                return false;
            }
        }
        next = 0;
        return true;
    }
};

}  // namespace

uint32_t RandomU32() {
    thread_local RandomBatch batch;
    if (batch.next == RandomBatch::kValues && !batch.Refill()) {
        // No kernel source at all: fall back on the clock so the session
        // still starts; never reached on a supported kernel.
        return static_cast<uint32_t>(
            std::chrono::steady_clock::now().time_since_epoch().count() * 2654435761u);
    }
    const uint32_t value = batch.values[batch.next];
    batch.values[batch.next++] = 0;  // handed out once
    return value;
}

}  // namespace qzrtp
