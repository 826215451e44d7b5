/*
 * Fills a buffer from getrandom, looping until every byte is written.
 */
#include "platform/secure_random.h"

#include <sys/random.h>

#include <cerrno>

namespace qzplat {

bool secure_random_bytes(void* out, size_t size) {
    auto* bytes = static_cast<unsigned char*>(out);
    size_t filled = 0;
    while (filled < size) {
        // A call may deliver fewer bytes than asked, so each pass requests only the remainder.
        const ssize_t got = getrandom(bytes + filled, size - filled, 0);
        if (got > 0) {
            filled += static_cast<size_t>(got);
        } else if (got < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

}  // namespace qzplat
