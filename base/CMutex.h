#pragma once
#include <cassert>

#include "platform/sync.h"

namespace QZAPI {

// The framework's lock: recursive, so the thread that holds it may take it
// again (each Lock needs its Unlock). Any thread may use it.
class CMutex {
  public:
    CMutex() = default;
    CMutex(const CMutex&) = delete;
    CMutex& operator=(const CMutex&) = delete;

    // Waits without a time limit; true once held.
    bool Lock() { return m_mutex.lock(qzplat::kWaitForever); }
    // Waits at most waitMs (0: only tries); true once held.
    bool TryLock(int32_t waitMs) { return m_mutex.lock(waitMs); }
    void Unlock() { m_mutex.unlock(); }
    bool IsHeldByCurrentThread() const { return m_mutex.held_by_current_thread(); }
    // Holder only: lets go of every hold and answers their count; Reacquire
    // waits for the mutex again and restores the count.
    int32_t ReleaseAll() { return m_mutex.release_all(); }
    void Reacquire(int32_t depth) { m_mutex.reacquire(depth); }

  private:
    qzplat::TimedMutex m_mutex;
};

// For a function that must be called with the mutex held: in debug builds
// the calling thread's ownership is checked, not trusted to a comment.
#ifdef NDEBUG
// Unevaluated: the argument counts as used, nothing runs.
#define QZ_ASSERT_HELD(mutex) ((void)sizeof((mutex).IsHeldByCurrentThread()))
#else
#define QZ_ASSERT_HELD(mutex) assert((mutex).IsHeldByCurrentThread())
#endif

// Holds a CMutex for the lifetime of a scope; a null mutex is not locked.
class CMutexLock {
  public:
    explicit CMutexLock(CMutex* mutex) : m_pMutex(mutex) {
        if (m_pMutex)
            m_pMutex->Lock();
    }
    explicit CMutexLock(CMutex& mutex) : CMutexLock(&mutex) {}
    ~CMutexLock() {
        if (m_pMutex)
            m_pMutex->Unlock();
    }
    CMutexLock(const CMutexLock&) = delete;
    CMutexLock& operator=(const CMutexLock&) = delete;

  private:
    CMutex* m_pMutex;
};

// Holds a CMutex for a scope when it was free (only tried, never waited
// for); a null mutex counts as held.
class CMutexTryLock {
  public:
    explicit CMutexTryLock(CMutex* mutex)
        : m_pMutex(mutex), m_bHeld(mutex == nullptr || mutex->TryLock(0)) {}
    explicit CMutexTryLock(CMutex& mutex) : CMutexTryLock(&mutex) {}
    ~CMutexTryLock() {
        if (m_bHeld && m_pMutex)
            m_pMutex->Unlock();
    }
    CMutexTryLock(const CMutexTryLock&) = delete;
    CMutexTryLock& operator=(const CMutexTryLock&) = delete;
    bool held() const { return m_bHeld; }

  private:
    CMutex* m_pMutex;
    bool m_bHeld;
};

}  // namespace QZAPI
