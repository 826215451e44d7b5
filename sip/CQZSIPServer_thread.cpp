// The server thread: framework events, then under the server mutex the SIP
// event pump and the once-a-second checks. Between passes it sleeps until
// an event is posted, a datagram is received, or the next second begins.
#include <algorithm>
#include <ctime>

#include "sip/CQZSIPEventHandler.h"
#include "sip/CQZSIPServer.h"
#include "sipstack/CQZSIPGroup.h"
#include "telephony/CQZEventLineWriter.h"
#include "telephony/qz_object_factory.h"

namespace QZSIPAPI {

namespace {

// Milliseconds until the wall clock's next second, plus one so the wake
// lands inside it.
int32_t MsToNextSecond() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int32_t>(1000 - now.tv_nsec / 1000000) + 1;
}

} // namespace

void CQZSIPServer::OnThreadStart() {
    CQZServer::OnThreadStart();
    m_pEventHandler =
        QZAPI::CreateFactoryObjectAs<CQZSIPEventHandler>(QZAPI::QZ_OBJECT_EVENT_HANDLER);
}

void CQZSIPServer::OnThreadExit() {
    QZAPI::DestroyFactoryObject(QZAPI::QZ_OBJECT_EVENT_HANDLER, m_pEventHandler);
    m_pEventHandler = nullptr;
    CQZServer::OnThreadExit();
}

bool CQZSIPServer::DoUnblockedLoop() {
    ProcessEvents();
    // Calls whose targets were looked up go on before any lock is taken.
    m_TargetResolver.RunFinished();
    bool more = false;
    {
        QZAPI::CMutexLock lock(GetServerMutex());
        more = PumpAndCheck();
    }
    if (!more) {
        WaitForWork(MsToNextSecond());
    }
    return true;
}

int32_t CQZSIPServer::PumpInBatches() {
    QZ_ASSERT_HELD(GetServerMutex());
    SipCmdQueue* sends = m_pSIPGroup->GetStack() != nullptr ? &m_pSIPGroup->GetStack()->SendQueue()
                                                            : nullptr;
    int32_t served = 0;
    while (served < CQZSIPEventHandler::kMaxEventsPerPump) {
        // What a batch sends (a 100, 180 and 200 for each INVITE) and the
        // event lines it raises wake the SIP transport and the command
        // server once: every wake can hand this thread's CPU to the woken
        // one. A batch is short, so the first answer waits a few events'
        // work at most.
        SipCmdQueue::WakeHold held(sends);
        QZAPI::EventLineBatch lines;
        const int32_t batch = m_pEventHandler->PumpEvents(
            m_pSIPGroup.get(),
            std::min(kEventsPerWake, CQZSIPEventHandler::kMaxEventsPerPump - served));
        served += batch;
        if (batch < kEventsPerWake) break;
    }
    return served;
}

int64_t CQZSIPServer::CurrentSecond() const { return static_cast<int64_t>(time(nullptr)); }

bool CQZSIPServer::PumpAndCheck() {
    QZ_ASSERT_HELD(GetServerMutex());
    if (!m_bStarted.load() || !IsGroupOpen()) {
        return false;
    }
    bool more = false;
    if (m_pEventHandler != nullptr) {
        // The stack's first answer in a new second is "none" (it runs its
        // dialog check then), and the thread wakes on new seconds: so a pump
        // that found nothing asks once more before the thread sleeps. The
        // thread sleeps only after a pump that served nothing.
        int32_t served = PumpInBatches();
        if (served == 0) {
            served = PumpInBatches();
        }
        more = served > 0;
    }
    // A pass longer than a second delays the checks; it never runs them twice.
    const int64_t now = CurrentSecond();
    if (now == m_nLastSecond) {
        return more;
    }
    m_nLastSecond = now;
    CheckRegistrations(now);
    CheckSubscriptions(now);
    CheckProxySessions(now);
    CheckProxyUsers(now);
    return more;
}

} // namespace QZSIPAPI
