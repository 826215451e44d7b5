#pragma once
#include <pthread.h>

namespace qzplat {

enum class ThreadPriority { Normal, TimeCritical };

// TimeCritical asks for round-robin real-time scheduling at a low real-time
// priority (round robin, so a loop that never sleeps still shares its core).
// Returns false with errno set when refused; EPERM is the normal answer for
// users without the right, and callers log it and go on.
bool set_thread_priority(pthread_t thread, ThreadPriority priority);

enum class ProcessPriority { Normal, High, RealTime };

// Sets the nice value of the calling thread (0, -10, -20); threads created
// after the call inherit it. Returns 0 or the errno of the refusal.
int set_process_priority(ProcessPriority priority);

}  // namespace qzplat
