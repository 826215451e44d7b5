// The SIP server's life: construction, Init, Start, Stop and Uninit.
#include "sip/CQZSIPServer.h"

#include <atomic>
#include <cstring>
#include <string_view>

#include "base/config.h"
#include "base/log.h"
#include "sip/sip_tree_counts.h"
#include "media/localsound/CQZDxDSP.h"
#include "sipstack/CQZSIPGroup.h"
#include "telephony/CQZCallControl.h"
#include "telephony/CQZChannel.h"

namespace QZSIPAPI {

using QZAPI::QZ_LOG_ERROR;
using QZAPI::QZ_LOG_WARNING;
using QZAPI::WriteLog;

namespace {

// The pause that lets the accounts' servers answer the REGISTERs with
// expires 0 before the stack closes.
constexpr uint32_t kUnregisterPauseMs = 2500;

} // namespace

namespace {

// The SIP server made last, while it lives. The process's server is looked
// up on every event and on most steps of a call: when it is this one, the
// answer needs no dynamic_cast.
std::atomic<CQZSIPServer*> g_lastSIPServer{nullptr};

} // namespace

CQZSIPServer* GetSIPServer() {
    QZAPI::CQZServer* server = QZAPI::GetServer();
    CQZSIPServer* last = g_lastSIPServer.load(std::memory_order_acquire);
    if (last != nullptr && server == last) return last;
    return dynamic_cast<CQZSIPServer*>(server);
}

CQZSIPServer::CQZSIPServer() : m_RTPRange(ReadRTPRange()) {
    MakeAccounts();
    g_lastSIPServer.store(this, std::memory_order_release);
}

CQZSIPServer::~CQZSIPServer() {
    // The server thread uses the members below: end it first, then free the
    // tree before the group whose stack made the tree's messages.
    RequestStop();
    Join();
    Uninit();
    CQZSIPServer* self = this;
    g_lastSIPServer.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

int32_t CQZSIPServer::GetSIPBoardCount() {
    return ConfiguredTreeCount("qzsrv.sip.boardnum.per.server", 1, kMaxBoards);
}

bool CQZSIPServer::Init() {
    if (!CQZServer::Init()) {
        return false;
    }
    m_pSIPGroup = std::make_unique<CQZSIPGroup>(0);
    for (const auto& [slot, server] : ReadStunServerKeys()) {
        m_pSIPGroup->SetStunServer(slot, server);
    }
    m_Settings.Read();
    ApplyGroupSettings();
    LoadAccounts();
    if (m_Settings.IsPhoneModel()) {
        GetLocalSoundDSP(true, true);
    } else {
        InitProxySites();
    }
    return true;
}

void CQZSIPServer::ApplyGroupSettings() {
    m_pSIPGroup->SetUserAgent(m_Settings.userAgent);
    m_pSIPGroup->SetUseLocalAddress(m_Settings.useNatAddress != 0);
    m_pSIPGroup->SetPublicAddress(m_Settings.publicIPInRTP);
}

bool CQZSIPServer::Start() {
    if (m_pSIPGroup == nullptr) {
        WriteLog(QZ_LOG_ERROR, "CQZSIPServer::Start called before a successful Init.");
        return false;
    }
    // NAT discovery talks to the STUN servers for a second or more per
    // server: before the server mutex is taken, never under it.
    const int32_t sipPort = QZAPI::GetConfigInt("qzsrv.sip.ip.port", 5060);
    m_pSIPGroup->PrepareMappedAddress(QZAPI::GetConfigString("qzsrv.sip.ip.address", ""),
                                      sipPort > 0 && sipPort <= 65535
                                          ? static_cast<uint16_t>(sipPort)
                                          : uint16_t{0});
    {
        QZAPI::CMutexLock lock(GetServerMutex());
        if (OpenSIPGroup() == 0) {
            NoteStartFailure("the SIP stack did not open (see the log)");
            return false;
        }
    }
    // Maps ports through STUN: without the server mutex.
    StartMediaRelays();
    const bool started = CQZServer::Start();
    m_bStarted.store(true);
    WakeThread(); // its first pass may have come before the flag
    return started;
}

bool CQZSIPServer::Stop() {
    m_RelayPorts.Clear();
    if (UnregisterAccounts() > 0) {
        // Without the server mutex: the server thread must be free to take
        // the answers in.
        SleepMs(kUnregisterPauseMs);
    }
    m_bStarted.store(false);
    CQZServer::Stop();
    m_TargetResolver.Stop();
    {
        QZAPI::CMutexLock lock(GetServerMutex());
        CloseSIPGroup();
    }
    StopMediaRelays();
    return true;
}

bool CQZSIPServer::Uninit() {
    // Whatever holds a message of the stack goes before the stack: pending
    // MESSAGE transactions, proxy sessions and accounts (Stop unregistered
    // them), then the tree, whose call controls may hold the calls' messages.
    FreeAccounts();
    if (!m_Settings.IsPhoneModel()) {
        FreeProxySites();
    }
    ReleaseLocalSoundDSP();
    StopMediaRelays(); // a server never stopped leaves no switch behind
    const bool result = CQZServer::Uninit();
    m_pSIPGroup.reset();
    return result;
}

QZAPI::CQZChannel* CQZSIPServer::FindSIPChannelByConnection(int32_t connectionId) const {
    return m_ConnectionMap.Find(connectionId);
}

QZAPI::CQZChannel* CQZSIPServer::FindChannelByCallID(const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    const std::string_view wanted = std::string_view(text).substr(0, std::strcspn(text, ";"));
    if (wanted.empty()) {
        return nullptr;
    }
    const int32_t count = GetChannelCount();
    for (int32_t number = 0; number < count; ++number) {
        QZAPI::CQZChannel* channel = GetChannel(number);
        if (channel == nullptr || channel->GetBoardKind() != kSIPBoardKind) {
            continue;
        }
        const QZAPI::CQZCallControl* control = channel->GetCallControl();
        if (control == nullptr) {
            continue;
        }
        QZAPI::CMutexLock lock(channel->GetChannelMutex());
        if (wanted == control->GetCallID()) {
            return channel;
        }
    }
    return nullptr;
}

} // namespace QZSIPAPI
