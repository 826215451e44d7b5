// The server thread: framework events, then under the server mutex the SIP
// event pump and the once-a-second checks, every 2 ms.
#include <ctime>

#include "sip/CQZSIPEventHandler.h"
#include "sip/CQZSIPServer.h"
#include "telephony/qz_object_factory.h"

namespace QZSIPAPI {

namespace {

constexpr uint32_t kServerPassPauseMs = 2;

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
    {
        QZAPI::CMutexLock lock(GetServerMutex());
        PumpAndCheck();
    }
    SleepUnlessStopped(kServerPassPauseMs);
    return true;
}

int64_t CQZSIPServer::CurrentSecond() const { return static_cast<int64_t>(time(nullptr)); }

void CQZSIPServer::PumpAndCheck() {
    if (!m_bStarted.load() || !IsGroupOpen()) {
        return;
    }
    if (m_pEventHandler != nullptr) {
        m_pEventHandler->PumpEvents(m_pSIPGroup.get());
    }
    // A pass longer than a second delays the checks; it never runs them twice.
    const int64_t now = CurrentSecond();
    if (now == m_nLastSecond) {
        return;
    }
    m_nLastSecond = now;
    CheckRegistrations(now);
    CheckSubscriptions(now);
    CheckProxySessions(now);
    CheckProxyUsers(now);
}

} // namespace QZSIPAPI
