#pragma once
// CQZSIPProxySite: one site of the built-in proxy and registrar, known to
// the host by its index from 0. It serves a list of domains and holds the
// site's users as the host sets them: password, registration, challenge
// type and messages-waiting data. The registrar (proxy_registrar.cpp)
// challenges and checks REGISTER requests through it; once a second
// CheckUsers sends pending message-summary NOTIFYs and probes every
// registered user with OPTIONS, expiring users that stop answering.
//
// The SIP server owns its sites. The registrar, the per-second check and
// the probe answers run on the server thread under the server mutex; the
// host's user operations take the server mutex too. The user table has a
// mutex of its own, taken inside the server mutex.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/CMutex.h"
#include "base/log.h"
#include "sip/CQZSIPProxyReports.h"
#include "sip/proxy_media_relay.h"
#include "sip/proxy_nonce.h"

namespace QZSIPAPI {

class CQZSIPGroup;
class sip_msg;
struct DigestCredentials;
struct CQZSIPProxySession;
class CQZSIPProxySessionManager;
struct RoutingInstruction;
struct SipUriParts;

// What Verify_Register found.
enum class RegisterVerdict {
    kRecorded,       // the binding was recorded (or removed)
    kUnchanged,      // proven, but nothing to record (a query, another contact's removal)
    kBadCredentials, // the digest does not prove the user
    kBadRequest,     // proven, but the Contact cannot be used
};

// The switches of a site (qzsrv.sip.proxy.site%d.*).
struct ProxySiteSwitches {
    bool registerQop = false;
    bool registerOpaque = false;
    bool recordRoute = false;
    bool udpRelay = false;
    bool mapRegSource = false;
};

// How a user without credentials is answered.
enum ProxyAuthType : int32_t {
    QZ_PROXY_AUTH_407 = 0,
    QZ_PROXY_AUTH_401 = 1,
    QZ_PROXY_AUTH_NONE = 2,
};

// One user of a site.
struct ProxyUserRecord {
    ProxyUserRecord() = default;
    ProxyUserRecord(const ProxyUserRecord&) = delete;
    ProxyUserRecord& operator=(const ProxyUserRecord&) = delete;
    // The password leaves no copy in freed memory.
    ~ProxyUserRecord();

    bool enabled = false;
    std::string password;
    ProxyRegistration registration; // user, time, expiry, contact, From, To, source
    int32_t authType = QZ_PROXY_AUTH_407;
    bool msgPending = false;
    bool msgWaiting = false;
    std::string msgAccount;
    int32_t msgCounts[4] = {};
    int64_t lastProbeTime = 0;
    uint32_t probeInFlight = 0; // connection id of an unanswered probe or NOTIFY
};

// A copy of a user's state for the registrar and the call router.
struct ProxyUserInfo {
    bool found = false;
    std::string userName;
    int64_t regTime = 0;
    int32_t expires = 0;
    std::string contact;
    std::string userAgent;
    int32_t natType = -1;
    int32_t authType = QZ_PROXY_AUTH_407;
};

class CQZSIPProxySite : public QZAPI::CQZLogInterface {
  public:
    CQZSIPProxySite(int32_t index, std::vector<std::string> domains, ProxySiteSwitches switches);
    ~CQZSIPProxySite() override;
    CQZSIPProxySite(const CQZSIPProxySite&) = delete;
    CQZSIPProxySite& operator=(const CQZSIPProxySite&) = delete;

    int32_t GetIndex() const { return m_nIndex; }
    const ProxySiteSwitches& GetSwitches() const { return m_Switches; }
    const std::vector<std::string>& GetDomains() const { return m_Domains; }
    const ProxyNonceKey& GetNonceKey() const { return m_NonceKey; }

    // The password of an enabled user; "" for anyone else.
    virtual std::string GetUserPassword(const std::string& user);
    // Records the registration on the user of that name (if any), then
    // reports it to the environment outside the user mutex.
    virtual void OnProxyUserRegistered(const ProxyRegistration& registration);

    // ---- the host's user operations ----
    // A non-empty password enables (adding when new) the user with all the
    // fields; an empty one removes a known user.
    void SetUserInfo(const std::string& user, const std::string& password,
                     const ProxyRegistration& registration);
    void SetUserMsg(const std::string& user, bool waiting, const std::string& account,
                    const int32_t counts[4]);
    void DisableAllUsers();
    void SetUserAuthType(const std::string& user, int32_t type);
    ProxyUserInfo GetUserInfo(const std::string& user);
    size_t GetUserCount();

    // True when the host is one of the site's domains (ASCII case ignored).
    bool IsLocalDomain(const std::string& host) const;

    // ---- the registrar (CQZSIPProxySite_register.cpp) ----
    // A challenge with a new nonce for the realm in the request's connection:
    // WWW-Authenticate for 401, Proxy-Authenticate otherwise; 1 when sent.
    int SendDigestChallenge(CQZSIPGroup* group, const sip_msg& request, uint32_t connectionId,
                            int32_t code, const char* reason, const std::string& realm,
                            int64_t now);
    int SendUnauthorized(CQZSIPGroup* group, const sip_msg& request, uint32_t connectionId,
                         const std::string& realm, int64_t now);
    int SendProxyAuthenticationRequired(CQZSIPGroup* group, const sip_msg& request,
                                        uint32_t connectionId, const std::string& realm,
                                        int64_t now);
    // True when the credentials carry the right digest for the user's whole
    // password, with the qop and opaque the site's switches ask for.
    bool CheckDigestResponse(const DigestCredentials& credentials, const sip_msg& request);
    // The expiry asked for: the Contact's "expires=" (RFC 3261 section 10.3
    // step 7), else the Expires header; -1 when neither is there, -2 when
    // the one that counts is no number of 0 or more.
    static int32_t GetRegisterExpires(const sip_msg& request);
    // Checks the digest and records the binding of the credentials' user;
    // *granted is the expiry to answer.
    RegisterVerdict Verify_Register(const DigestCredentials& credentials, const sip_msg& request,
                                    const std::string& sourceAddress, uint16_t sourcePort,
                                    int64_t now, int32_t maxExpires, int32_t* granted);

    // ---- the per-second check and the probe answers ----
    void CheckUsers(CQZSIPGroup* group, int64_t now);
    // True when the connection id is a probe or NOTIFY of this site.
    bool OnProbeAnswer(uint32_t connectionId, int64_t now);

    // ---- the call proxy (CQZSIPProxySite_calls.cpp, _relay.cpp) ----
    // A new INVITE to one of the site's domains, routed by the host's
    // answer: -1 when it goes to a channel, 0 when answered or refused, 1
    // when routed (or refused by the routing checks).
    int OnProxyNewCallSession(CQZSIPGroup* group, uint32_t id, const sip_msg& invite,
                              const std::string& sourceAddress, uint16_t sourcePort, int64_t now);
    // A session waiting for the host's address: the host's answer routes it
    // as a new call's would. -1 when it goes to a channel, 0 when refused
    // (the session is gone), 1 when forwarded.
    int ForwardWaitingSession(CQZSIPGroup* group, CQZSIPProxySession& session,
                              const std::string& answer, int64_t now);
    // A call a channel handed over (its INVITE on the same connection),
    // routed to the target as a new call's would be; 1 when routed.
    int RouteTransferredCall(CQZSIPGroup* group, uint32_t id, const sip_msg& invite,
                             const std::string& target, const std::string& sourceAddress,
                             uint16_t sourcePort, int64_t now);
    // One half of ProxyConnectCallSessions (CQZSIPProxySite_join.cpp): a
    // re-INVITE on the session's leg (0 the caller's, 1 the callee's) with
    // the media of the partner's party on its leg; false when not sent.
    bool SendJoinInvite(CQZSIPGroup* group, CQZSIPProxySession& session, int32_t direction,
                        const CQZSIPProxySession& partner, int32_t partnerDirection,
                        int64_t now);
    // The server's relay port table, used with the UDP relay switch on.
    void SetRelayPorts(ProxyRelayPorts ports) { m_RelayPorts = std::move(ports); }
    // The session with that upstream or downstream connection id.
    CQZSIPProxySession* FindSession(uint32_t id) const;
    size_t GetSessionCount() const;
    // A request or a response on one of the session's connections.
    void OnSessionRequest(CQZSIPGroup* group, CQZSIPProxySession& session, uint32_t id,
                          const sip_msg& request, int64_t now);
    void OnSessionResponse(CQZSIPGroup* group, CQZSIPProxySession& session, uint32_t id,
                           const sip_msg& response, int64_t now);
    // Once a second: sessions stuck more than 120 s in a state end.
    void CheckSessions(CQZSIPGroup* group, int64_t now);
    // Reports the session's end to the host and removes it.
    void SaveAndRemoveSession(CQZSIPProxySession* session, int code, const std::string& text);

  private:
    // Challenges the caller as the caller's authentication type asks (403
    // for a caller that is never challenged); the code sent.
    int ChallengeCaller(CQZSIPGroup* group, const sip_msg& invite, uint32_t id,
                        const std::string& realm, int64_t now);
    // Points the session at the target's parts: false when it names no host.
    bool AimSession(CQZSIPProxySession& session, const std::string& target,
                    SipUriParts& callee) const;
    int RouteRequest(CQZSIPGroup* group, uint32_t id, const sip_msg& invite,
                     const std::string& destination, const RoutingInstruction* instruction,
                     const std::string& sourceAddress, uint16_t sourcePort, bool credited,
                     int64_t now);
    bool ForwardSession(CQZSIPGroup* group, CQZSIPProxySession& session, const SipUriParts& callee,
                        bool credited, int64_t now);
    // 0 when the copy of the request left on the other leg.
    // `sent`, when given, gets the copy as it left.
    int RelayRequest(CQZSIPGroup* group, CQZSIPProxySession& session, const sip_msg& request,
                     bool towardCallee, sip_msg* sent = nullptr);
    void SendCancel(CQZSIPGroup* group, CQZSIPProxySession& session, int64_t now);
    // A request of a connected dialog relayed to the other leg, and the
    // answer to it relayed back (CQZSIPProxySite_dialog.cpp).
    void RelayInDialog(CQZSIPGroup* group, CQZSIPProxySession& session, uint32_t id,
                       const sip_msg& request, int64_t now);
    void RelayInDialogAnswer(CQZSIPGroup* group, CQZSIPProxySession& session, uint32_t id,
                             const sip_msg& response, int64_t now);
    void RelayReinviteAck(CQZSIPGroup* group, CQZSIPProxySession& session, uint32_t id,
                          const sip_msg& ack, int64_t now);
    // Where a leg's requests go; the port in `port`.
    std::string LegHost(const CQZSIPProxySession& session, bool towardCallee,
                        uint16_t& port) const;
    // A request of ours on one leg: method, target, From and To of the leg,
    // our Via unless it has one; true when sent.
    bool SendOnLeg(CQZSIPGroup* group, CQZSIPProxySession& session, bool towardCallee,
                   const char* method, sip_msg& request);
    // The answer to a join's re-INVITE, and a BYE in a joined session.
    void OnJoinAnswer(CQZSIPGroup* group, CQZSIPProxySession& session, uint32_t id,
                      const sip_msg& response, int64_t now);
    void OnJoinedBye(CQZSIPGroup* group, CQZSIPProxySession& session, uint32_t id,
                     const sip_msg& bye, int64_t now);
    // A challenge to a join's re-INVITE answered once: on the callee's leg
    // with the host's credentials, on the caller's with those of an account
    // of the challenge's realm; false when the join is to be given up.
    bool AnswerJoinChallenge(CQZSIPGroup* group, CQZSIPProxySession& session,
                             const sip_msg& challenge);
    // A failure to a relayed re-INVITE acknowledged on the leg it came on.
    void AckRelayedFailure(CQZSIPGroup* group, const CQZSIPProxySession& session, uint32_t id);
    // The callee's challenge to a relayed re-INVITE answered once with the
    // host's credentials, on the same leg; false when it is to be relayed.
    bool AnswerReinviteChallenge(CQZSIPGroup* group, CQZSIPProxySession& session, uint32_t id,
                                 const sip_msg& challenge);
    // True when the answer is one to the in-dialog request being relayed.
    bool AnswersRelayedRequest(const CQZSIPProxySession& session, uint32_t id,
                               const sip_msg& response) const;
    // The RTP relay: a pair taken for the session when either party is
    // outside our private networks, and the SDP of a message that leaves
    // toward one leg pointed at the pair's port for it.
    void AttachRelay(CQZSIPProxySession& session, const std::string& calleeHost);
    void PointAtRelay(CQZSIPGroup* group, const CQZSIPProxySession& session, sip_msg& message,
                      bool towardCallee) const;
    // A 401 or 407 of the callee answered with the host's credentials in a
    // new downstream connection; false when it is to be relayed instead.
    bool AnswerChallenge(CQZSIPGroup* group, CQZSIPProxySession& session, uint32_t id,
                         const sip_msg& challenge, int64_t now);
    // The top Route value goes when it names this proxy; true when it did.
    bool DropOwnRoute(CQZSIPGroup* group, sip_msg& request) const;
    // "address:port" this proxy writes in Via and Record-Route toward the peer.
    std::string OwnSentBy(CQZSIPGroup* group, const std::string& peer) const;
    ProxyCallParties PartiesOf(const CQZSIPProxySession& session) const;
    void ReportStatus(const CQZSIPProxySession& session) const;
    void ReportRefusal(const ProxyCallParties& parties, int code, const std::string& text) const;

    // Must be called with the user mutex held.
    void ProcessProxyUserStatus(CQZSIPGroup* group, ProxyUserRecord& record, int64_t now);
    // Sets (0 clears) the user's probe in flight. Must be called with the
    // user mutex held.
    void SetProbe(ProxyUserRecord& record, uint32_t connectionId);
    // Sends the OPTIONS probe or the message-summary NOTIFY; the new
    // connection id, 0 when nothing was sent.
    uint32_t SendUserRequest(CQZSIPGroup* group, const ProxyUserRecord& record, bool notify);
    void Report(const ProxyRegistration& registration);

    const int32_t m_nIndex;
    const std::vector<std::string> m_Domains;
    const ProxySiteSwitches m_Switches;
    const ProxyNonceKey m_NonceKey; // drawn when the site is made
    QZAPI::CMutex m_UserMutex;
    std::unordered_map<std::string, ProxyUserRecord> m_Users;
    std::unordered_map<uint32_t, std::string> m_Probes; // probe in flight -> user
    std::unique_ptr<CQZSIPProxySessionManager> m_pSessions;
    ProxyRelayPorts m_RelayPorts;
};

} // namespace QZSIPAPI
