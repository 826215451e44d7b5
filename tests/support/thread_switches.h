#pragma once
// Counting how often a thread of this process was scheduled: an idle thread
// that waits for events is not, one that polls on a fixed step is, hundreds
// of times a second.

#include <cstdint>

namespace qztest {

// Voluntary and involuntary context switches of the thread with this kernel
// id so far (from /proc/self/task/<id>/status); 0 when it is unknown.
uint64_t ThreadSwitches(uint32_t tid);

}  // namespace qztest
