/*
 * Translates two priority enums into Linux scheduling calls and hands any refusal back as an errno
 * value.
 */
#include "platform/priority.h"

#include <cerrno>
#include <sched.h>
#include <sys/resource.h>

namespace qzplat {

bool set_thread_priority(pthread_t thread, ThreadPriority priority) {
    sched_param param{};
    int policy = SCHED_OTHER;
    if (priority == ThreadPriority::TimeCritical) {
        policy = SCHED_RR;
        param.sched_priority = sched_get_priority_min(SCHED_RR);
    }
    // SCHED_OTHER requires priority 0, which the zeroed param supplies. The call returns its error
    // instead of setting errno, hence the copy below.
    const int error = pthread_setschedparam(thread, policy, &param);
    if (error != 0) {
        errno = error;
        return false;
    }
    return true;
}

int set_process_priority(ProcessPriority priority) {
    int nice_value = 0;
    if (priority == ProcessPriority::High)
        nice_value = -10;
    else if (priority == ProcessPriority::RealTime)
        nice_value = -20;
    if (setpriority(PRIO_PROCESS, 0, nice_value) != 0)
        return errno;
    return 0;
}

}  // namespace qzplat
