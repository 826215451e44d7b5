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

bool CQZSIPAPISpan::DoUnblockedLoop() {
    // One clock reading for the pass; channels without a running timer cost
    // a load each. The thread then sleeps until the earliest due timer, or
    // until a timer is started from another thread.
    const uint32_t now = qzplat::tick_now();
    int32_t wait = QZAPI::CTimer::kNothingDue;
    for (CQZSIPAPIChan* channel : m_TickedChannels) {
        const int32_t until = channel->RunDSPTimers(now);
        if (until != QZAPI::CTimer::kNothingDue && (wait == QZAPI::CTimer::kNothingDue || until < wait)) {
            wait = until;
        }
    }
    WaitForTimers(now, wait);
    return true;
}

} // namespace QZSIPAPI
