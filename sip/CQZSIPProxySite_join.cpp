// Joining two connected sessions (ProxyConnectCallSessions): each session
// gets a re-INVITE on one of its legs carrying the media of the party the
// other session names, so that those two parties talk to each other
// directly. Once a session's re-INVITE is answered 2xx, its other leg is
// hung up; a failure leaves the call as it was. When one joined party
// hangs up, the other is hung up too.
#include <ctime>

#include "base/ascii.h"
#include "base/log.h"
#include "sip/CQZSIPAPICC.h"
#include "sip/CQZSIPProxySession.h"
#include "sip/CQZSIPProxySite.h"
#include "sip/CQZSIPServer.h"
#include "sip/proxy_downstream_auth.h"
#include "sip/sip_uri_parts.h"
#include "sipstack/CQZSIPGroup.h"
#include "sipstack/sip_defs.h"

namespace QZSIPAPI {

using QZAPI::QZ_LOG_DETAIL;
using QZAPI::QZ_LOG_ERROR;
using QZAPI::WriteLog;
using State = ProxySessionState;

namespace {

constexpr uint32_t kSdpElements[] = {
    QZ_IE_SIP_PAYLOAD,          QZ_IE_SIP_PAYLOAD_VIDEO,
    QZ_IE_SDP_VERSION,          QZ_IE_SDP_OWNER_USERNAME,
    QZ_IE_SDP_OWNER_SESSION_ID, QZ_IE_SDP_OWNER_SESSION_VERSION,
    QZ_IE_SDP_OWNER_NETWORK_TYPE, QZ_IE_SDP_OWNER_ADDRESS_TYPE,
    QZ_IE_SDP_OWNER_ADDRESS,    QZ_IE_SDP_SESSION_NAME,
    QZ_IE_SDP_TIMESTAMP_START,  QZ_IE_SDP_TIMESTAMP_STOP,
    QZ_IE_SDP_MEDIA_TYPE,       QZ_IE_SDP_MEDIA_PORT,
    QZ_IE_SDP_MEDIA_NUMBER_OF_PORTS, QZ_IE_SDP_MEDIA_TRANSPORT,
    QZ_IE_SDP_MEDIA_ATTR_RTPMAP, QZ_IE_SDP_MEDIA_ATTR_RTPMAP_VIDEO,
    QZ_IE_SDP_CONNECTION_NETWORK_TYPE, QZ_IE_SDP_CONNECTION_ADDRESS_TYPE,
    QZ_IE_SDP_CONNECTION_ADDRESS,
};

// The media a party of the session offered or answered: the caller's in
// its INVITE, the callee's in its 2xx.
const sip_msg& PartySdp(const CQZSIPProxySession& session, int32_t direction) {
    return direction == 0 ? session.origMsg : session.calleeAnswer;
}

// The party's media as an offer of ours: its addresses, ports and formats
// as they stand (so both parties keep a codec they chose), with an origin
// of our own.
void CopySdpOffer(const sip_msg& from, sip_msg& to) {
    for (const uint32_t element : kSdpElements) {
        for (int i = 0; from.HasIEValue(element, i); ++i) to.CopyIEFrom(from, element, i);
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    to.PutIE(QZ_IE_SDP_OWNER_USERNAME, 0, "-");
    to.PutIE(QZ_IE_SDP_OWNER_SESSION_ID, 0, std::to_string(now.tv_sec % 100));
    to.PutIE(QZ_IE_SDP_OWNER_SESSION_VERSION, 0, std::to_string(now.tv_nsec / 1000000));
}

} // namespace

std::string CQZSIPProxySite::LegHost(const CQZSIPProxySession& session, bool towardCallee,
                                     uint16_t& port) const {
    if (!towardCallee) {
        port = session.sourcePort;
        return session.sourceAddress;
    }
    const SipUriParts to = SplitSipAddress(session.calleeTarget);
    port = SipPortOr5060(to.port);
    return to.host;
}

bool CQZSIPProxySite::SendOnLeg(CQZSIPGroup* group, CQZSIPProxySession& session,
                                bool towardCallee, const char* method, sip_msg& request) {
    request.PutIE(QZ_IE_SIP_REQUEST_LINE_METHOD, 0, method);
    request.PutIE(QZ_IE_SIP_REQUEST_LINE_URI, 0,
                  towardCallee ? session.calleeTarget : session.callerTarget);
    request.PutIE(QZ_IE_SIP_REQUEST_LINE_PROTVERSION, 0, "SIP/2.0");
    request.PutIE(QZ_IE_SIP_MAX_FORWARDS, 0, "70");
    WriteLegParties(request, session, towardCallee, true);
    uint16_t port = 0;
    const std::string host = LegHost(session, towardCallee, port);
    if (!request.HasIEValue(QZ_IE_SIP_VIA_ADDRESS, 0)) {
        group->PushVia(&request, OwnSentBy(group, host).c_str());
    }
    return group->SendMessage(&request, host.c_str(), port,
                              towardCallee ? session.downstreamId : session.upstreamId) == 0;
}

bool CQZSIPProxySite::SendJoinInvite(CQZSIPGroup* group, CQZSIPProxySession& session,
                                     int32_t direction, const CQZSIPProxySession& partner,
                                     int32_t partnerDirection, int64_t now) {
    const bool towardCallee = direction == 1;
    uint16_t port = 0;
    const std::string sentBy = OwnSentBy(group, LegHost(session, towardCallee, port));
    sip_msg invite;
    invite.PutIE(QZ_IE_SIP_CONTACT, 0, "<sip:" + sentBy + ">");
    CopySdpOffer(PartySdp(partner, partnerDirection), invite);
    if (!SendOnLeg(group, session, towardCallee, "INVITE", invite)) return false;
    session.connectInvite.Copy(invite);
    session.connectDirection = direction;
    session.partnerId = partner.upstreamId;
    session.SetState(State::kConnecting, now);
    ReportStatus(session);
    return true;
}

void CQZSIPProxySite::OnJoinAnswer(CQZSIPGroup* group, CQZSIPProxySession& session, uint32_t id,
                                   const sip_msg& response, int64_t now) {
    const bool towardCallee = session.connectDirection == 1;
    const uint32_t leg = towardCallee ? session.downstreamId : session.upstreamId;
    const int status = response.GetStatusCode();
    if (id != leg || response.IEValue(QZ_IE_SIP_CSEQ_METHOD) != "INVITE" || status < 200) return;
    sip_msg ack;
    // A failure's ACK belongs to the INVITE's transaction (RFC 3261
    // 17.1.1.3); a 2xx's is a transaction of its own.
    if (status >= 300) ack.CopyViasFrom(session.connectInvite);
    if (!SendOnLeg(group, session, towardCallee, "ACK", ack)) {
        WriteLog(QZ_LOG_ERROR, "Send ack error!");
    }
    if ((status == 401 || status == 407) && AnswerJoinChallenge(group, session, response)) return;
    if (status >= 300) {
        WriteLog(QZ_LOG_DETAIL, "Proxy: the join of session %u was refused %d",
                 session.upstreamId, status);
        session.SetState(State::kConnected, now);
        ReportStatus(session);
        return;
    }
    session.SetState(State::kConnectionDone, now);
    ReportStatus(session);
    // The party this leg no longer talks to is hung up.
    sip_msg bye;
    if (!SendOnLeg(group, session, !towardCallee, "BYE", bye)) {
        WriteLog(QZ_LOG_ERROR, "Proxy: the BYE of session %u's other leg was not sent",
                 session.upstreamId);
    }
}

bool CQZSIPProxySite::AnswerJoinChallenge(CQZSIPGroup* group, CQZSIPProxySession& session,
                                          const sip_msg& challenge) {
    if (CarriesCredentialsFor(challenge, session.connectInvite)) return false; // refused once
    RoutingInstruction fromAccount;
    RoutingInstruction* credentials = nullptr;
    if (session.connectDirection == 1) {
        // The callee's side: the credentials the host gave for it.
        if (session.instruction) credentials = &*session.instruction;
    } else {
        // The caller's side: only an account of the challenge's own realm
        // answers, so no one collects a digest of another realm's password.
        const std::string realm(challenge.IEValue(challenge.GetStatusCode() == 401
                                                      ? QZ_IE_SIP_WWW_AUTH_REQ_REALM
                                                      : QZ_IE_SIP_PROXY_AUTH_REQ_REALM));
        QZSIPCallAccount account;
        CQZSIPServer* server = GetSIPServer();
        if (!realm.empty() && server != nullptr && server->FindAccount(realm, "", account) &&
            QZAPI::EqualsNoCaseAscii(account.domain, realm) && account.HasCredentials()) {
            fromAccount.user = account.auth_user.empty() ? account.user : account.auth_user;
            fromAccount.password = account.password;
            credentials = &fromAccount;
        }
    }
    if (credentials == nullptr) return false;
    sip_msg answered;
    answered.Copy(session.connectInvite);
    if (!BuildAuthorization(challenge, answered, *credentials)) return false;
    answered.PutIE(QZ_IE_SIP_VIA_BRANCH, 0, ProxyBranchFor(answered));
    const bool towardCallee = session.connectDirection == 1;
    uint16_t port = 0;
    const std::string host = LegHost(session, towardCallee, port);
    if (group->SendMessage(&answered, host.c_str(), port,
                           towardCallee ? session.downstreamId : session.upstreamId) != 0) {
        return false;
    }
    session.connectInvite.Copy(answered);
    return true;
}

void CQZSIPProxySite::OnJoinedBye(CQZSIPGroup* group, CQZSIPProxySession& session, uint32_t id,
                                  const sip_msg& bye, int64_t now) {
    group->SendResponse(const_cast<sip_msg*>(&bye), id, "200", "OK");
    const uint32_t leg =
        session.connectDirection == 1 ? session.downstreamId : session.upstreamId;
    if (id != leg) return; // the leg we hung up
    session.endTime = now;
    const uint32_t partnerId = session.partnerId;
    SaveAndRemoveSession(&session, 0, "Success");
    CQZSIPServer* server = GetSIPServer();
    CQZSIPProxySite* site = nullptr;
    CQZSIPProxySession* partner =
        server != nullptr ? server->FindProxySession(partnerId, &site) : nullptr;
    if (partner == nullptr || partner->state != State::kConnectionDone) return;
    sip_msg hangUp;
    if (!site->SendOnLeg(group, *partner, partner->connectDirection == 1, "BYE", hangUp)) {
        site->SaveAndRemoveSession(partner, 0, "Success");
        return;
    }
    partner->endTime = now;
    partner->SetState(State::kByeRelayed, now);
    site->ReportStatus(*partner);
}

} // namespace QZSIPAPI
