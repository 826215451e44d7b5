/*
 * Wraps a non-blocking eventfd whose counter holds pending wake-ups, so several notify calls
 * before one drain count as one wake.
 */
#include "platform/wake_fd.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace qzplat {

WakeFd::WakeFd() : m_fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeFd::~WakeFd() {
    if (m_fd >= 0)
        close(m_fd);
}

void WakeFd::notify() {
    if (m_fd < 0)
        return;
    const uint64_t one = 1;
    // A full counter (never in practice) already means "wake".
    [[maybe_unused]] const ssize_t written = write(m_fd, &one, sizeof one);
}

void WakeFd::drain() {
    if (m_fd < 0)
        return;
    uint64_t count = 0;
    // One read empties the whole counter; with nothing pending it fails at once instead of
    // blocking.
    [[maybe_unused]] const ssize_t read_bytes = read(m_fd, &count, sizeof count);
}

}  // namespace qzplat
