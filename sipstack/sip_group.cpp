/*
 * Starts and stops the UDP transport thread, keeps the configuration and the clock, hands out
 * connection IDs and answers questions about dialogs. Methods that touch this shared state take
 * the recursive stack mutex themselves, while the two dialog removers expect it held and the time
 * is read through an atomic pointer without it. Start returns at once when a transport exists, so
 * a changed address or port needs a Stop first.
 */
#include "sipstack/sip_group.h"

#include "base/log.h"
#include "sipstack/CSIPProcessThread.h"
#include "sipstack/CSIPUDPServerThread.h"
#include "base/config.h"
#include "sipstack/sip_helpers.h"

namespace QZSIPAPI {
namespace {

int64_t MonotonicClock(void* /*context*/) { return SipMonotonicSeconds(); }

}  // namespace

// The clock pointer is set from the beginning, so reading the time never meets a null source.
sip_group::sip_group()
    : m_recvQueue("receive", kMaxQueuedRecords, kMaxQueuedBytes),
      m_sendQueue("send", kMaxQueuedRecords, kMaxQueuedBytes),
      m_bMessageHook(QZAPI::GetConfigInt("qzsrv.sip.on.msg", 0) != 0),
      m_clock(MonotonicSource()),
      m_resolve(DefaultResolver()) {}

sip_group::~sip_group() {
    // The transport stops first, while the queues and dialogs still exist. The event queue is then
    // unlinked without the stack mutex, as the stack does not call up while holding it.
    Stop();
    if (m_pEventQueue) m_pEventQueue->Unlink(this);
    QZAPI::CMutexLock lock(m_stackMutex);
    m_dialogs.Clear();
}

const sip_group::ClockSource* sip_group::MonotonicSource() {
    // Static storage keeps this address valid for the whole program, so it needs no owner in the
    // list of sources.
    static constexpr ClockSource source{MonotonicClock, nullptr};
    return &source;
}

sip_group::Resolver sip_group::DefaultResolver() { return SipResolveHostIPv4; }

int64_t sip_group::Now() const { return ClockNow(); }

void sip_group::SetClock(SipSecondsClock clock, void* context) {
    QZAPI::CMutexLock lock(m_stackMutex);
    if (!clock) {
        m_clock.store(MonotonicSource(), std::memory_order_release);
        return;
    }
    // The pair is complete before its address is published. Growth of the vector moves only the
    // owning pointers, not the sources, so addresses published earlier stay valid.
    m_clockSources.push_back(std::make_unique<const ClockSource>(ClockSource{clock, context}));
    m_clock.store(m_clockSources.back().get(), std::memory_order_release);
}

void sip_group::GetConfig(sip_group_config& out) const {
    QZAPI::CMutexLock lock(m_stackMutex);
    out = m_config;
}

void sip_group::SetConfig(const sip_group_config& config) {
    QZAPI::CMutexLock lock(m_stackMutex);
    m_config = config;
    // The address is later used as a C string, so it is ended here even if the caller filled the
    // whole array.
    m_config.ip[sizeof m_config.ip - 1] = '\0';
}

int32_t sip_group::Start() {
    QZAPI::CMutexLock lock(m_stackMutex);
    if (m_pUdpThread) return 0;
    if (m_config.transport != QZ_SIP_TRANSPORT_UDP) {
        QZAPI::WriteLog(1, "SIP transport %d is not offered; only UDP (1) can be started",
                        m_config.transport);
        return -1;
    }
    // The thread stays local until it runs; a failed start destroys it and leaves the stack not
    // started.
    auto thread = std::make_unique<CSIPUDPServerThread>(*this);
    if (!thread->OpenSocket(m_config.ip, m_config.port)) {
        QZAPI::WriteLog(1, "Cann't bind SIP UDP socket, IP:%s,Port:%d", m_config.ip,
                        m_config.port);
    } else if (m_config.port == 0) {
        // Port 0 lets the system choose. The chosen port is written back, so GetConfig shows it
        // and a later start asks for the same one.
        m_config.port = thread->BoundPort();
    }
    if (!thread->StartServer()) {
        QZAPI::WriteLog(1, "SIP UDP transport thread cannot be started");
        return -1;
    }
    if (!thread->SetPriority(QZAPI::QZ_THREAD_PRIORITY_TIME_CRITICAL))
        QZAPI::WriteLog(2, "SIP UDP transport thread keeps its normal priority");
    m_pUdpThread = std::move(thread);
    return 0;
}

int32_t sip_group::Stop() {
    std::unique_ptr<CSIPUDPServerThread> thread;
    {
        QZAPI::CMutexLock lock(m_stackMutex);
        // Taking the pointer out makes the stack count as stopped at once, and a second Stop finds
        // nothing to do.
        thread = std::move(m_pUdpThread);
    }
    // Stopped outside the stack mutex: the transport thread never takes it,
    // but a long wait here must not hold up the senders.
    if (thread) thread->StopServer();
    return 0;
}

bool sip_group::IsStarted() const {
    QZAPI::CMutexLock lock(m_stackMutex);
    return m_pUdpThread != nullptr;
}

uint16_t sip_group::BoundPort() const {
    QZAPI::CMutexLock lock(m_stackMutex);
    return m_pUdpThread ? m_pUdpThread->BoundPort() : 0;
}

uint32_t sip_group::NewConnectionID() {
    QZAPI::CMutexLock lock(m_stackMutex);
    // After 4294967295 the counter wraps to 0 and is moved on to 1.
    if (++m_nConnectionIdCounter == 0) m_nConnectionIdCounter = 1;  // 0 names no dialog
    return m_nConnectionIdCounter;
}

void sip_group::SetLastConnectionID(uint32_t id) {
    QZAPI::CMutexLock lock(m_stackMutex);
    m_nConnectionIdCounter = id;
}

sip_dialog* sip_group::FindDialog(uint32_t connectionId) {
    // The mutex is released on return. A caller that goes on using the pointer must hold it around
    // the call, which its recursion allows.
    QZAPI::CMutexLock lock(m_stackMutex);
    return m_dialogs.FindById(connectionId);
}

bool sip_group::AwaitsAnswer(uint32_t connectionId) const {
    QZAPI::CMutexLock lock(m_stackMutex);
    const sip_dialog* dialog = m_dialogs.FindById(connectionId);
    // A nonzero time marks a request still waiting; an unknown ID gives false.
    return dialog != nullptr && dialog->request_sent_time != 0;
}

size_t sip_group::GetDialogCount() const {
    QZAPI::CMutexLock lock(m_stackMutex);
    return m_dialogs.Count();
}

// Must be called under the stack mutex.
void sip_group::RemoveDialog(sip_dialog* dialog) {
    // This must come first, because it reads the dialog that the list then deletes.
    ForgetDialog(*dialog);
    m_dialogs.Remove(dialog);
}

size_t sip_group::GetEndedInviteCount() const {
    QZAPI::CMutexLock lock(m_stackMutex);
    return m_endedInvites.Count();
}

size_t sip_group::GetAnsweredRequestCount() const {
    QZAPI::CMutexLock lock(m_stackMutex);
    return m_answeredRequests.Count();
}

// Must be called under the stack mutex.
void sip_group::ForgetDialog(const sip_dialog& dialog) {
    // The count is unsigned: going below 0 would wrap to a huge number of open peer dialogs.
    if (dialog.peer_created && m_peerDialogs > 0) --m_peerDialogs;
    m_endedInvites.Remember(dialog, ClockNow());
}

}  // namespace QZSIPAPI
