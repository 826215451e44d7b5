#include "sip/CQZSIPAPISpan.h"

#include <cerrno>

#include "base/CTimer.h"
#include "base/log.h"
#include "platform/tick.h"
#include "sip/CQZSIPAPIChan.h"
#include "sip/sip_tree_counts.h"

namespace QZSIPAPI {

namespace {

constexpr int32_t kThreadStopWaitMs = 200;
constexpr uint64_t kPassPlanned = uint64_t{1} << 32;

} // namespace

CQZSIPAPISpan::~CQZSIPAPISpan() {
    // The loop walks this span's channel list: end it before the list goes.
    RequestStop();
    Join();
}

int32_t CQZSIPAPISpan::GetChannelCount() {
    return ConfiguredTreeCount("qzsrv.sip.channum.per.span", 2, kMaxChannels);
}

bool CQZSIPAPISpan::Start() {
    const bool opened = CQZSIPSpan::Start();
    m_TickedChannels.clear();
    for (int32_t index = 0; index < GetBuiltChannelCount(); ++index) {
        if (auto* channel = dynamic_cast<CQZSIPAPIChan*>(GetChannel(index))) {
            m_TickedChannels.push_back(channel);
            channel->SetTimerThread(this);
        }
    }
    m_DueChannels.clear();
    m_DueChannels.reserve(m_TickedChannels.size());
    m_bTimerStarted.store(true, std::memory_order_release);
    if (!CBaseThread::Start(true)) {
        QZAPI::WriteLog(QZAPI::QZ_LOG_ERROR, "Cannot start the thread of SIP span %d.",
                        GetGlobalNumber());
        return false;
    }
    if (!SetPriority(QZAPI::QZ_THREAD_PRIORITY_TIME_CRITICAL)) {
        QZAPI::WriteLog(QZAPI::QZ_LOG_ERROR,
                        "Cannot set CQZSIPAPISpan thread to priority "
                        "THREAD_PRIORITY_TIME_CRITICAL. error %d",
                        errno);
    }
    return opened;
}

bool CQZSIPAPISpan::Stop() {
    if (!CBaseThread::Stop(kThreadStopWaitMs)) {
        // Closing a channel frees its DSP; the thread must not be in a pass.
        if (IsActive()) {
            QZAPI::WriteLog(QZAPI::QZ_LOG_WARNING,
                            "SIP span %d: its thread did not end within %d ms; waiting for it.",
                            GetGlobalNumber(), kThreadStopWaitMs);
        }
        Join();
    }
    for (CQZSIPAPIChan* channel : m_TickedChannels) {
        channel->SetTimerThread(nullptr);
    }
    CQZSIPSpan::Stop();
    return true;
}

void CQZSIPAPISpan::WakeThread() {
    m_bTimerStarted.store(true, std::memory_order_seq_cst);
    CQZSIPSpan::WakeThread();
}

void CQZSIPAPISpan::WakeThreadBy(uint32_t due) {
    // Noted first, then the plan read; the thread plans first, then looks
    // at the note before it sleeps: one of the two sees the other.
    m_bTimerStarted.store(true, std::memory_order_seq_cst);
    const uint64_t planned = m_nPlannedPass.load(std::memory_order_seq_cst);
    if ((planned & kPassPlanned) != 0 && !qzplat::tick_before(due, static_cast<uint32_t>(planned))) {
        return;  // that pass runs every list, this one included, in time
    }
    CQZSIPSpan::WakeThread();
}

void CQZSIPAPISpan::RunAllChannels(uint32_t now) {
    m_DueChannels.clear();
    for (CQZSIPAPIChan* channel : m_TickedChannels) {
        const int32_t until = channel->RunDSPTimers(now);
        if (until != QZAPI::CTimer::kNothingDue) {
            m_DueChannels.push_back({channel, now + static_cast<uint32_t>(until)});
        }
    }
}

void CQZSIPAPISpan::RunDueChannels(uint32_t now) {
    // A list not due is left alone: it answered its due tick itself, and a
    // timer started on it since either wakes the thread (a full pass) or
    // falls due no earlier, which its list waits for anyway.
    size_t kept = 0;
    for (const DueChannel& entry : m_DueChannels) {
        if (qzplat::tick_before(now, entry.due)) {
            m_DueChannels[kept++] = entry;
            continue;
        }
        const int32_t until = entry.channel->RunDSPTimers(now);
        if (until != QZAPI::CTimer::kNothingDue) {
            m_DueChannels[kept++] = {entry.channel, now + static_cast<uint32_t>(until)};
        }
    }
    m_DueChannels.resize(kept);
}

int32_t CQZSIPAPISpan::WaitUntilNextDue(uint32_t now) const {
    int32_t wait = QZAPI::CTimer::kNothingDue;
    for (const DueChannel& entry : m_DueChannels) {
        const int32_t ahead = static_cast<int32_t>(entry.due - now);
        const int32_t until = ahead < 0 ? 0 : ahead;
        if (wait == QZAPI::CTimer::kNothingDue || until < wait) wait = until;
    }
    return wait;
}

bool CQZSIPAPISpan::DoUnblockedLoop() {
    // One clock reading for the pass. The thread then sleeps until the
    // earliest due list, or until a timer started from another thread falls
    // due before that.
    const uint32_t now = qzplat::tick_now();
    if (m_bTimerStarted.exchange(false, std::memory_order_seq_cst)) {
        RunAllChannels(now);
    } else {
        RunDueChannels(now);
    }
    const int32_t wait = WaitUntilNextDue(now);
    if (wait > 0) {
        m_nPlannedPass.store(kPassPlanned | (now + static_cast<uint32_t>(wait)),
                             std::memory_order_seq_cst);
        // A start noted meanwhile may have counted on this plan: pass again.
        if (!m_bTimerStarted.load(std::memory_order_seq_cst)) WaitForTimers(now, wait);
        m_nPlannedPass.store(0, std::memory_order_seq_cst);
        return true;
    }
    WaitForTimers(now, wait);
    return true;
}

} // namespace QZSIPAPI
