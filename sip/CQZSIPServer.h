#pragma once
// CQZSIPServer: the engine's one server object (factory type 1). On top of
// the generic tree it holds the SIP settings, the SIP group through which all
// SIP traffic passes, and the server thread's work: every 2 ms, under the
// server mutex, the SIP event pump, and once a second the account,
// subscription and proxy checks.
//
// The host's thread calls Init, Start, Stop and Uninit in that order; the
// server thread runs between Start and Stop. Everything SIP runs on the
// server thread or under the server mutex (then a channel's mutex).
//
// The local sound card is not part of this build yet: its operations answer
// the neutral values of the base server.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sip/CQZSIPAccounts.h"
#include "sip/CQZSIPMessages.h"
#include "sip/CQZSIPProxySite.h"
#include "media/rtp/rtp_port_pair.h"
#include "media/udp_switch/udp_switch.h"
#include "sip/QZRelayPortTable.h"
#include "sip/QZSIPConnectionMap.h"
#include "sip/QZSIPServerSettings.h"
#include "sip/target_resolver.h"
#include "telephony/CQZServer.h"

namespace QZAPI {
class CQZDSPInterface;
}

namespace QZSIPAPI {

class CQZDxDSP;
class CQZSIPEventHandler;
class CQZSIPGroup;
class sip_msg;
struct CQZSIPProxySession;
struct ProxyRelayPair;
struct QZSIPCallAccount;
struct QZSIPEvent;

class CQZSIPServer : public QZAPI::CQZServer {
  public:
    // The board kind of SIP boards.
    static constexpr int32_t kSIPBoardKind = 10;

    CQZSIPServer();
    ~CQZSIPServer() override;

    using QZAPI::CQZServer::Start;
    using QZAPI::CQZServer::Stop;

    void OnThreadStart() override;
    void OnThreadExit() override;
    bool DoUnblockedLoop() override;

    // Init: boards, spans and channels, the SIP group and the settings; false
    // when the tree cannot be built (Uninit then cleans up what exists).
    bool Init() override;
    // Start: the SIP stack, then the server thread and the spans; false when
    // the stack cannot be opened on its address and port.
    bool Start() override;
    bool Stop() override;
    // Safe after a partial Init and when called twice.
    bool Uninit() override;

    int32_t GetDetectedNATType() override;
    QZAPI::CString GetMappedPublicSIPIPAddress() override;
    uint16_t GetMappedPublicSIPIPPort() override;

    int32_t GetGenericBoardCount() override { return 0; }
    // qzsrv.sip.boardnum.per.server (1), at most the board table's size.
    int32_t GetSIPBoardCount() override;

    // 1 when the group's stack is open and started, else 0 (logged).
    virtual int32_t OpenSIPGroup();
    virtual void CloseSIPGroup();
    // The local sound DSP of the phone model, made when create is set;
    // reuse lets it take the process-wide sound app.
    virtual QZAPI::CQZDSPInterface* GetLocalSoundDSP(bool create, bool reuse);
    void ReleaseLocalSoundDSP() override;
    int32_t StartDXAudio(int32_t channel) override;
    int32_t StopDXAudio(int32_t channel) override;
    int32_t ResetDXAudio(int32_t channel) override;
    void SetMicMuteStatus(int32_t flag) override;
    int32_t GetMicMuteStatus() override;

    // The SIP channel whose call's Call-ID equals the text up to its first
    // ";" (a Replaces value); null when none. Takes each channel's mutex in
    // turn, so the caller holds no other channel's mutex.
    QZAPI::CQZChannel* FindChannelByCallID(const char* text);
    // The SIP channel whose call holds the connection id; null when none.
    QZAPI::CQZChannel* FindSIPChannelByConnection(int32_t connectionId) const;
    QZSIPConnectionMap& GetConnectionMap() { return m_ConnectionMap; }

    const QZSIPServerSettings& GetSettings() const { return m_Settings; }
    const QZAPI::QZRange& GetRTPRange() const { return m_RTPRange; }
    // The RTP port a call of the channel may offer: its own (first + 4 x
    // channel) while another program leaves that and the RTCP port above
    // it free, else the first free pair of the range beyond the channels'
    // own that no other channel holds; no pair (port 0) when none is free
    // (logged). The pair comes bound, on every address as the session
    // receives, so it stays ours until the session takes it over. Any
    // thread; takes only its own leaf lock.
    qzrtp::RtpPortPair TakeFreeRTPPort(int32_t channel);
    // The sockets those pairs are bound from; a span thread that closed a
    // session opens their replacements (RefillRTPSockets).
    void RefillRTPSockets(int32_t pairs);
    bool IsVADEnabled() const { return m_Settings.vadEnabled; }
    bool IsAGCEnabled() const { return m_Settings.agcEnabled; }
    bool IsDenoiseEnabled() const { return m_Settings.denoiseEnabled; }
    int32_t GetEchoCancellerKind() const { return m_Settings.echoCancellerKind; }

    CQZSIPGroup* GetSIPGroup() const { return m_pSIPGroup.get(); }

    // Responses and errors of transactions no call owns: the accounts take
    // the answers to their REGISTERs (0) and leave the others (-1).
    virtual int32_t OnClientTransactionOK(uint32_t connectionId, const sip_msg& response);
    virtual int32_t OnClientTransactionChallenge(uint32_t connectionId, const sip_msg& response);
    virtual int32_t OnClientTransactionError(uint32_t connectionId, const sip_msg& message);

    // The client accounts (CQZSIPServer_accounts.cpp). The list has a leaf
    // lock of its own, so that a call holding its channel's mutex may look
    // an account up.
    void GetSIPAccountRegStatus(int32_t account, int32_t* status, int32_t* regTime) override;
    uint32_t SIPAccountAdd(const char* displayName, const char* user, const char* domain,
                           const char* proxy, const char* authUser, const char* password,
                           int32_t expires, int32_t registerFlag, int32_t maxCalls,
                           int32_t retryInterval, int32_t enabled) override;
    // Unregisters, waits 100 ms with no lock held, then removes.
    void SIPAccountRemove(uint32_t handle) override;
    int32_t SIPAccountCount() override;
    int32_t SIPAccountIndex(uint32_t handle) override;
    uint32_t SIPAccountHandle(int32_t index) override;
    QZAPI::CString SIPAccountGet(int32_t index, int32_t infoType) override;
    void SIPAccountEnable(uint32_t handle, int32_t flag) override;
    // The identity and credentials of a call or MESSAGE to the host; false
    // when no account fits.
    bool FindAccount(const std::string& host, const std::string& user, QZSIPCallAccount& out);
    // False while no account is configured: no look-up can find one.
    bool HasAccounts();
    // The first account's; false without accounts.
    bool GetDefaultAccount(QZSIPCallAccount& out);
    // The expires-0 REGISTER of the account at the index; 1 when the index
    // is in the list.
    int32_t UnregisterAccount(int32_t index);
    // The accounts of qzsrv.sip.reg%d.* (Init reads them once).
    void LoadAccounts();
    // A MESSAGE with the text, reported once as "MessageTextDelivered"
    // (CQZSIPServer_messages.cpp). Any thread; takes the server mutex.
    void SendMessageText(int32_t channel, const char* from, const char* to,
                         const char* content) override;
    bool SendsMessageText() const override { return true; }
    // The index of the account a NOTIFY's To user and host name; -1 when
    // none.
    int32_t AccountIndexOfIdentity(const std::string& host, const std::string& user);

    // True when a proxy session takes the event: a new INVITE to a site's
    // domain that the host routes, or a message on a session's connection.
    // Runs on the server thread.
    bool OnProxyEvent(CQZSIPGroup* group, const QZSIPEvent& event);
    // The session with that upstream or downstream connection id, and its site.
    CQZSIPProxySession* FindProxySession(uint32_t id, CQZSIPProxySite** site = nullptr) const;
    // The host's address for a session waiting for one ("sip:undefined"):
    // routed at once; 1 when the session was waiting.
    int32_t ProxySetNewCallSessionAddr(int32_t proxy, int32_t session,
                                       const char* address) override;
    // Joins two connected sessions: the party of session 1 on its leg
    // `direction1` (0 the caller, 1 the callee) talks with that of session
    // 2 on `direction2`, and the other two are hung up once their partners
    // accepted. 1 when both re-INVITEs left.
    int32_t ProxyConnectCallSessions(int32_t proxy1, int32_t session1, int32_t direction1,
                                     int32_t proxy2, int32_t session2,
                                     int32_t direction2) override;
    // A call a channel was offered, handed to the proxy by the channel's
    // transfer: routed to the target (an address or a "|" instruction) as
    // a new session on the same connection. 1 when routed, 0 without a
    // site for the To's host.
    int TransferToProxy(uint32_t id, const sip_msg& invite, CQZSIPGroup* group,
                        const std::string& target, const std::string& sourceAddress,
                        uint16_t sourcePort);
    // A new INVITE offered to a reserved channel, which takes it: 0, or the
    // refusal to answer (486 without a free channel, 500 without a call
    // control), the INVITE left with the caller.
    int OfferInviteToChannel(std::unique_ptr<sip_msg>& invite, const char* address,
                             uint16_t port, uint32_t id);
    // True when a proxy site takes the response to one of its probes.
    virtual bool OnProxyProbeAnswer(uint32_t connectionId, const sip_msg& response);

    // The proxy sites (CQZSIPServer_proxy.cpp), each under the server mutex.
    int32_t InitProxySites() override;
    int32_t FreeProxySites() override;
    void ProxySetUserInfo(int32_t site, const char* user, const char* password, int64_t regTime,
                          int32_t expires, const char* contact, const char* mappedContact,
                          const char* userAgent, int32_t natType, const char* sourceAddress,
                          uint16_t sourcePort) override;
    void ProxySetUserMsg(int32_t site, const char* user, int32_t waiting, const char* account,
                         int32_t count1, int32_t count2, int32_t count3, int32_t count4) override;
    void ProxyDisableAllUsers(int32_t site) override;
    void ProxySetUserAuthType(int32_t site, const char* user, int32_t type) override;
    // The first site serving the host; null when none. Must be called with
    // the server mutex held.
    CQZSIPProxySite* FindProxySiteByDomain(const std::string& host) const;
    // The site at the index; null outside the list. Must be called with
    // the server mutex held.
    CQZSIPProxySite* GetProxySite(int32_t index) const;
    // The seconds the registrar and the checks go by.
    int64_t Now() const { return CurrentSecond(); }
    // The public SIP address an account's response taught us.
    virtual void SetPublicSIPAddress(const std::string& address, uint16_t port);
    bool IsStarted() const { return m_bStarted.load(); }

    // The relay port table of the RTP relay groups: the first free pair
    // (now used) with its two ports, or -1; Free clears a pair's use.
    int32_t AllocRelayPortPair(uint16_t& first, uint16_t& second);
    void FreeRelayPortPair(int32_t index);
    // The same for a proxy session, with the bound ports; the pair's
    // switch items forget the peers of its last call.
    bool AllocProxyRelayPair(ProxyRelayPair& out);
    // The public address and port of a local RTP port as the first STUN
    // server saw it at start; false when none was learned. Never blocks.
    bool LookupRTPMapping(std::string& address, uint16_t& port) const;
    // The look-ups of targets met under locks, called back on the server
    // thread; null while the server does not run.
    TargetResolver* GetTargetResolver() { return IsStarted() ? &m_TargetResolver : nullptr; }

  protected:
    // A conference room with its own audio application.
    QZAPI::CQZDSPInterface* CreateConferenceDSP() override;
    // Seams of the parts still to come: the accounts' REGISTER with expires
    // 0 (answers how many were sent) and the once-a-second checks. Each runs
    // under the server mutex except UnregisterAccounts.
    virtual int32_t UnregisterAccounts();
    virtual void CheckRegistrations(int64_t now);
    virtual void CheckSubscriptions(int64_t now);
    virtual void CheckProxySessions(int64_t now);
    virtual void CheckProxyUsers(int64_t now);
    // Wall-clock seconds that pace the checks.
    virtual int64_t CurrentSecond() const;

  private:
    // A stack event pump pass and, on a new second, the checks, with the
    // server mutex held. True when the pump served events, so more may wait.
    bool PumpAndCheck();
    // Pumps up to kMaxEventsPerPump events in batches of kEventsPerWake.
    int32_t PumpInBatches();
    static constexpr int32_t kEventsPerWake = 16;
    bool IsGroupOpen() const;
    void ApplyGroupSettings();
    // Port and address of the stack from the configuration; false when the
    // port is unusable or cannot be bound (logged).
    bool ConfigureGroupAddress();
    void AbandonGroup();
    void MakeAccounts();
    void FreeAccounts();
    // The UDP switch, the RTP mappings and the relay groups, at start and
    // stop; each called without the server mutex.
    void StartMediaRelays();
    void StopMediaRelays();
    void BuildRelayGroups();
    void MapRTPPorts();

    std::unique_ptr<CQZSIPGroup> m_pSIPGroup;
    // The local sound DSP; guarded by the base's local sound mutex.
    std::unique_ptr<CQZDxDSP> m_pLocalSoundDSP;
    // Made through the factory (type 6) on the server thread, freed there.
    CQZSIPEventHandler* m_pEventHandler = nullptr;
    std::atomic<bool> m_bStarted{false};
    int64_t m_nLastSecond = 0;
    QZAPI::QZRange m_RTPRange; // the RTP ports, first even
    std::mutex m_SparePortsMutex;
    std::map<int32_t, uint16_t> m_SpareRTPPorts; // channel -> a pair beyond the channels' own
    qzrtp::UdpSocketStock m_RTPSocketStock{64};
    QZSIPServerSettings m_Settings;
    QZSIPConnectionMap m_ConnectionMap;
    QZRelayPortTable m_RelayPorts;
    std::vector<QZAPI::UDPSwitchGroup*> m_RelayGroups; // owned by the switch
    mutable std::mutex m_RTPMappingMutex;
    std::map<uint16_t, std::pair<std::string, uint16_t>> m_RTPMappings; // local port -> public
    std::vector<std::unique_ptr<CQZSIPProxySite>> m_ProxySites;
    std::unique_ptr<QZSIPAccountTransport> m_pAccountTransport;
    std::mutex m_AccountsMutex; // a leaf: nothing else is taken while held
    std::unique_ptr<CQZSIPAccounts> m_pAccounts;
    std::unique_ptr<CQZSIPMessages> m_pMessages; // guarded by m_AccountsMutex
    TargetResolver m_TargetResolver{[this] { WakeThread(); }};
};

// The SIP server when the process's server is one, else null.
CQZSIPServer* GetSIPServer();

} // namespace QZSIPAPI
