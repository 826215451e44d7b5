/*
 * Sleeps with nanosleep, which writes the unslept time back into left, so an interrupted sleep
 * continues with the remainder.
 */
#include "platform/sleep.h"

#include <cerrno>
#include <ctime>

namespace qzplat {

void sleep_ms(uint32_t ms) {
    timespec left{static_cast<time_t>(ms / 1000u), static_cast<long>(ms % 1000u) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace qzplat
