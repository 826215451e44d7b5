#pragma once
// Two channels locked together, always in one order: the lower global
// number first. Two threads that each hold one channel and want the other
// would otherwise wait on each other for ever.
#include "base/CMutex.h"

namespace QZAPI {

class CQZChannel;

class ChannelPairLock {
  public:
    // `held` is the channel whose mutex the caller may hold already, `other`
    // the one it needs as well; either may be null, both may be the same.
    // When the caller holds the higher channel and the lower is busy, the
    // held mutex is let go while the lower is taken, then taken again: the
    // caller must read again what another thread may have changed.
    ChannelPairLock(CQZChannel* held, CQZChannel* other);
    ~ChannelPairLock();
    ChannelPairLock(const ChannelPairLock&) = delete;
    ChannelPairLock& operator=(const ChannelPairLock&) = delete;

  private:
    CMutex* m_pFirst = nullptr;   // the lower channel's, unlocked last
    CMutex* m_pSecond = nullptr;  // the higher channel's
};

}  // namespace QZAPI
