#include "telephony/ChannelPairLock.h"

#include <utility>

#include "telephony/CQZChannel.h"

namespace QZAPI {

ChannelPairLock::ChannelPairLock(CQZChannel* held, CQZChannel* other) {
    if (held == nullptr || other == nullptr || held == other) {
        CQZChannel* only = held != nullptr ? held : other;
        if (only != nullptr) {
            m_pFirst = &only->GetChannelMutex();
            m_pFirst->Lock();
        }
        return;
    }
    CQZChannel* lower = held;
    CQZChannel* higher = other;
    if (higher->GetGlobalNumber() < lower->GetGlobalNumber())
        std::swap(lower, higher);
    m_pFirst = &lower->GetChannelMutex();
    m_pSecond = &higher->GetChannelMutex();
    const bool crosswise = m_pSecond->IsHeldByCurrentThread() && !m_pFirst->IsHeldByCurrentThread();
    if (!crosswise) {
        m_pFirst->Lock();
    } else if (!m_pFirst->TryLock(0)) {
        // Waiting for the lower one while holding the higher one is the
        // crosswise wait: let the higher go until the lower is ours.
        const int32_t depth = m_pSecond->ReleaseAll();
        m_pFirst->Lock();
        m_pSecond->Reacquire(depth);
    }
    m_pSecond->Lock();
}

ChannelPairLock::~ChannelPairLock() {
    if (m_pSecond != nullptr)
        m_pSecond->Unlock();
    if (m_pFirst != nullptr)
        m_pFirst->Unlock();
}

}  // namespace QZAPI
