#pragma once
// CQZSIPProxySession: one call relayed by a proxy site, its two legs (the
// caller's connection upstream, the callee's downstream) and the messages
// the relay needs again; CQZSIPProxySessionManager: a site's list of them.
// Both live on the server thread under the server mutex.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sip/CQZSIPProxySite.h"
#include "sip/proxy_media_relay.h"
#include "sip/proxy_routing.h"
#include "sipstack/sip_msg.h"

namespace QZSIPAPI {

// The numbers are the host's session status.
enum class ProxySessionState : int32_t {
    kInviteReceived = 1,
    kTryingSent = 2,
    kInviteForwarded = 3,
    kTryingReceived = 4,
    kRingingReceived = 6,
    kRingingRelayed = 7,
    kFinalReceived = 8,
    kFinalRelayed = 9,
    kAckReceived = 10,
    kAckRelayed = 11,
    kConnected = 12,
    kReinviteReceived = 13,
    kReinviteRelayed = 14,
    kReinviteAnswerReceived = 15,
    kReinviteAnswerRelayed = 16,
    kReinviteAckReceived = 17,
    kReinviteAckRelayed = 18,
    kRequestReceived = 19,
    kRequestRelayed = 20,
    kResponseReceived = 21,
    kResponseRelayed = 22,
    kByeReceived = 23,
    kByeRelayed = 24,
    kByeAnswered = 25,
    kByeDone = 26,
    kCancelReceived = 27,
    kCancelAnswered = 28,
    kCancelRelayed = 29,
    kCancelFinalReceived = 30,
    kCancelAckSent = 31,
    kWaitingForAddress = 35,
    kConnecting = 36,
    kConnectionDone = 37,
};

struct CQZSIPProxySession {
    CQZSIPProxySession() = default;
    CQZSIPProxySession(const CQZSIPProxySession&) = delete;
    CQZSIPProxySession& operator=(const CQZSIPProxySession&) = delete;

    std::string sourceAddress;
    uint16_t sourcePort = 0;
    uint32_t upstreamId = 0;   // the caller's leg; the host's session id
    sip_msg origMsg;           // the caller's INVITE
    ProxyUserInfo callerInfo;
    uint32_t downstreamId = 0; // the callee's leg
    sip_msg termMsg;           // the INVITE as forwarded
    sip_msg calleeAnswer;      // the callee's 2xx, as it came
    std::string termHost;      // where it was sent
    uint16_t termPort = 0;
    ProxyUserInfo calleeInfo;
    std::string realContact;
    std::optional<RoutingInstruction> instruction;
    std::string callerTarget;  // where requests toward the caller go (its Contact)
    std::string calleeTarget;  // where requests toward the callee go (its 2xx Contact)
    std::string callId;
    bool credited = false;     // the caller proved to be its From user
    ProxyRelayPair relay;      // the RTP relay pair, when the media is relayed
    // The in-dialog request being relayed: the leg it came on and its copy
    // as it left on the other.
    uint32_t requestLeg = 0;
    sip_msg lastRelayed;
    // Ended by a time-out whose CANCEL still waits for the callee's answer.
    bool timedOut = false;
    // The join of ProxyConnectCallSessions: the re-INVITE sent, on which
    // leg (0 the caller's, 1 the callee's), and the partner session's id.
    sip_msg connectInvite;
    int32_t connectDirection = 0;
    uint32_t partnerId = 0;
    ProxySessionState state = ProxySessionState::kInviteReceived;
    int64_t stateTime = 0;
    int64_t beginTime = 0;
    int64_t endTime = 0;

    void SetState(ProxySessionState next, int64_t now) {
        state = next;
        stateTime = now;
    }
};

// The URI of a Contact value ("<sip:...>;params" or a bare "sip:...").
std::string RequestUriOfContact(std::string_view contact);
// Removes every Route value.
void DropRoutes(sip_msg& request);
// The From and To URIs a message on one leg carries: those of the caller's
// INVITE on the caller's leg, those of the INVITE as forwarded on the
// callee's, each the other way round for a request toward the caller or
// an answer toward the callee. The stack writes the leg's tags.
void WriteLegParties(sip_msg& message, const CQZSIPProxySession& session, bool towardCallee,
                     bool request);

class CQZSIPProxySessionManager {
  public:
    size_t GetCount() const { return m_Sessions.size(); }
    CQZSIPProxySession* GetAt(size_t index) const {
        return index < m_Sessions.size() ? m_Sessions[index].get() : nullptr;
    }
    // The session whose upstream or downstream connection is the id.
    CQZSIPProxySession* FindByConnectionID(uint32_t id) const;
    CQZSIPProxySession* Add(std::unique_ptr<CQZSIPProxySession> session);
    void Close(CQZSIPProxySession* session);

  private:
    std::vector<std::unique_ptr<CQZSIPProxySession>> m_Sessions;
};

} // namespace QZSIPAPI
