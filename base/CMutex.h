#pragma once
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

  private:
    qzplat::TimedMutex m_mutex;
};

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

}  // namespace QZAPI
