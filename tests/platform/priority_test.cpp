// Checks that priorities fail softly: a refusal is a false result with errno
// (EPERM for ordinary users), never a crash, and normal priority always works.
#include "platform/priority.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(Priority, TimeCriticalSucceedsOrFailsWithErrno) {
    errno = 0;
    if (!qzplat::set_thread_priority(pthread_self(), qzplat::ThreadPriority::TimeCritical)) {
        EXPECT_NE(errno, 0);
    }
    EXPECT_TRUE(qzplat::set_thread_priority(pthread_self(), qzplat::ThreadPriority::Normal));
}

TEST(Priority, ProcessPriorityGivesZeroOrAnErrno) {
    const int error = qzplat::set_process_priority(qzplat::ProcessPriority::High);
    EXPECT_TRUE(error == 0 || error == EPERM || error == EACCES) << error;
    qzplat::set_process_priority(qzplat::ProcessPriority::Normal);
}

}  // namespace
