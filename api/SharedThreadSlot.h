#pragma once
#include <memory>
#include <shared_mutex>

namespace QZAPI {

// The process's one thread of a kind (the command server, the command
// client). Any thread may use it while the host's thread stops it: users
// share the lock; the stop takes the thread out exclusively, which waits
// for every user to let go, and deletes it afterwards outside the lock.
template <class Thread> struct SharedThreadSlot {
    std::shared_mutex mutex;
    std::unique_ptr<Thread> thread;
};

} // namespace QZAPI
