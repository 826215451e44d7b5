// The relay of a proxy session's messages between its two legs: the
// callee's answers to the forwarded INVITE go to the caller, the caller's
// ACK and CANCEL and either side's BYE to the other leg, each with this
// proxy's Via and Max-Forwards lowered by one (RFC 3261 section 16.6);
// and the per-second time-outs of sessions that stop moving.
#include "base/log.h"
#include "sip/CQZSIPProxySession.h"
#include "sip/CQZSIPProxySite.h"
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

constexpr int64_t kSessionStuckSeconds = 120;

bool InState(State state, State first, State last) {
    return static_cast<int32_t>(state) >= static_cast<int32_t>(first) &&
           static_cast<int32_t>(state) <= static_cast<int32_t>(last);
}

std::string Reason(const sip_msg& response) {
    std::string reason(response.IEValue(QZ_IE_SIP_RESPONSE_LINE_STATUS_STRING));
    return reason.empty() ? std::string("Unknown") : reason;
}

// The ACK of a failure answer to the forwarded INVITE goes where the INVITE
// went (RFC 3261 17.1.1.3); the stack fills in its dialog's Call-ID, CSeq,
// tags and Vias.
void AckFailure(CQZSIPGroup* group, const CQZSIPProxySession& session, uint32_t id) {
    sip_msg ack;
    ack.PutIE(QZ_IE_SIP_REQUEST_LINE_METHOD, 0, "ACK");
    for (const uint32_t element : {QZ_IE_SIP_REQUEST_LINE_URI, QZ_IE_SIP_REQUEST_LINE_PROTVERSION,
                                   QZ_IE_SIP_FROM, QZ_IE_SIP_TO, QZ_IE_SIP_MAX_FORWARDS}) {
        ack.PutIE(element, 0, session.termMsg.IEValue(element));
    }
    if (group->SendMessage(&ack, session.termHost.c_str(), session.termPort, id) != 0) {
        WriteLog(QZ_LOG_ERROR, "Send ack error!");
    }
}

} // namespace

int CQZSIPProxySite::RelayRequest(CQZSIPGroup* group, CQZSIPProxySession& session,
                                  const sip_msg& request, bool towardCallee, sip_msg* sent) {
    sip_msg relayed;
    relayed.Copy(request);
    const std::string& target = towardCallee ? session.calleeTarget : session.callerTarget;
    relayed.PutIE(QZ_IE_SIP_REQUEST_LINE_URI, 0, target);
    relayed.PutIE(QZ_IE_SIP_MAX_FORWARDS, 0, std::to_string(ReadMaxForwards(request) - 1));
    // Toward the caller, without a proxy past us: where its INVITE came
    // from (its Via's received and rport), which a caller behind NAT can be
    // reached at; toward the callee its remote target.
    const SipUriParts to = SplitSipAddress(target);
    std::string host = towardCallee ? to.host : session.sourceAddress;
    uint16_t port = towardCallee ? SipPortOr5060(to.port) : session.sourcePort;
    // The dialog's route set past this proxy is followed (RFC 3261 16.12):
    // once our own entry is off, a Route left names the next hop. A route
    // set that does not come through us is not followed.
    if (!DropOwnRoute(group, relayed) || relayed.IEValue(QZ_IE_SIP_ROUTE).empty()) {
        DropRoutes(relayed);
    } else {
        const std::string next(relayed.IEValue(QZ_IE_SIP_ROUTE));
        if (next.find(";lr") == std::string::npos) {
            // A strict router takes the request at its own URI, the target
            // going last in the Route (RFC 3261 16.6 step 6).
            const int count = relayed.GetIECount(QZ_IE_SIP_ROUTE);
            relayed.PutIE(QZ_IE_SIP_ROUTE, count, "<" + target + ">");
            relayed.PutIE(QZ_IE_SIP_REQUEST_LINE_URI, 0, RequestUriOfContact(next));
            group->PopRoute(&relayed);
        }
        const SipUriParts hop = SplitSipAddress(next);
        host = hop.host;
        port = SipPortOr5060(hop.port);
    }
    if (!request.IsAck()) {
        group->PushVia(&relayed, OwnSentBy(group, host).c_str());
        relayed.PutIE(QZ_IE_SIP_VIA_BRANCH, 0, ProxyBranchFor(request));
    }
    const int result = group->SendMessage(&relayed, host.c_str(), port,
                                          towardCallee ? session.downstreamId : session.upstreamId);
    if (sent != nullptr) sent->Copy(relayed); // with the leg's CSeq and tags
    return result;
}

void CQZSIPProxySite::OnSessionRequest(CQZSIPGroup* group, CQZSIPProxySession& session,
                                       uint32_t id, const sip_msg& request, int64_t now) {
    const bool fromCaller = id == session.upstreamId;
    const bool inExchange = InState(session.state, State::kReinviteReceived, State::kResponseRelayed);
    if (request.IsInvite()) {
        // The first INVITE again is the stack's to repeat.
        if (session.state == State::kConnected) {
            RelayInDialog(group, session, id, request, now);
        } else if (inExchange && id != session.requestLeg) {
            // Both sides at once (RFC 3261 14.2).
            group->SendResponse(const_cast<sip_msg*>(&request), id, "491", "Request Pending");
        }
        return;
    }
    if (request.IsAck()) {
        if (session.state == State::kReinviteAnswerRelayed) {
            RelayReinviteAck(group, session, id, request, now);
            return;
        }
        if (!fromCaller || session.state != State::kFinalRelayed) return;
        session.SetState(State::kAckReceived, now);
        sip_msg ack;
        ack.Copy(request);
        PointAtRelay(group, session, ack, true); // the answer to an offer in the 200
        if (RelayRequest(group, session, ack, true) != 0) {
            SaveAndRemoveSession(&session, 500, "Server Internal Error - ProcessSIPEvent_REQUEST_ACK#3");
            return;
        }
        session.SetState(State::kAckRelayed, now);
        session.SetState(State::kConnected, now);
        session.beginTime = now;
        ReportStatus(session);
        return;
    }
    if (request.IsBye() && session.state == State::kConnectionDone) {
        OnJoinedBye(group, session, id, request, now);
        return;
    }
    if (request.IsBye()) {
        // Answered at once on its own leg, relayed to the other.
        group->SendResponse(const_cast<sip_msg*>(&request), id, "200", "OK");
        if (session.state == State::kByeRelayed) return; // both sides hung up together
        session.SetState(State::kByeReceived, now);
        session.endTime = now;
        ReportStatus(session);
        if (RelayRequest(group, session, request, fromCaller) != 0) {
            SaveAndRemoveSession(&session, 500, "Server Internal Error - ProcessSIPEvent_REQUEST_BYE#3");
            return;
        }
        session.SetState(State::kByeRelayed, now);
        ReportStatus(session);
        return;
    }
    if (request.IsCancel()) {
        if (!fromCaller || !InState(session.state, State::kTryingSent, State::kRingingRelayed)) {
            group->SendResponse(const_cast<sip_msg*>(&request), id, "200", "OK");
            return;
        }
        const bool calleeHeard = session.state != State::kTryingSent &&
                                 session.state != State::kInviteForwarded;
        session.SetState(State::kCancelReceived, now);
        group->SendResponse(const_cast<sip_msg*>(&request), id, "200", "OK");
        group->SendResponse(&session.origMsg, id, "487", "Request Terminated");
        session.SetState(State::kCancelAnswered, now);
        ReportStatus(session);
        // A CANCEL may only follow a provisional answer (RFC 3261 9.1); one
        // that has none yet is sent when it comes.
        if (calleeHeard) SendCancel(group, session, now);
        return;
    }
    if (session.state == State::kConnected) {
        RelayInDialog(group, session, id, request, now);
    } else if (inExchange) {
        // One exchange at a time crosses a session: the stack answers only
        // the last request of a dialog. The sender tries again.
        group->SendResponse(const_cast<sip_msg*>(&request), id, "500", "Server Internal Error");
    } else {
        group->SendResponse(const_cast<sip_msg*>(&request), id, "481",
                            "Call/Transaction Does Not Exist");
    }
}

void CQZSIPProxySite::SendCancel(CQZSIPGroup* group, CQZSIPProxySession& session, int64_t now) {
    uint32_t cancelId = 0;
    if (group->NewConnectionID(&cancelId) != 0 ||
        group->SIP_SendCancel(&session.termMsg, session.downstreamId, cancelId) != 1) {
        WriteLog(QZ_LOG_ERROR, "Proxy: the CANCEL of session %u could not be sent",
                 session.upstreamId);
        if (session.timedOut) {
            SaveAndRemoveSession(&session, 408, "Request Timeout");
        } else {
            SaveAndRemoveSession(&session, 0, "Call cancelled");
        }
        return;
    }
    session.downstreamId = cancelId;
    session.SetState(State::kCancelRelayed, now);
    ReportStatus(session);
}

void CQZSIPProxySite::OnSessionResponse(CQZSIPGroup* group, CQZSIPProxySession& session,
                                        uint32_t id, const sip_msg& response, int64_t now) {
    const int status = response.GetStatusCode();
    const bool fromCallee = id == session.downstreamId;
    if (session.state == State::kByeRelayed) {
        if (status < 200) return;
        session.SetState(State::kByeAnswered, now);
        session.SetState(State::kByeDone, now);
        ReportStatus(session);
        SaveAndRemoveSession(&session, 0, "Success");
        return;
    }
    if (session.state == State::kConnecting) {
        OnJoinAnswer(group, session, id, response, now);
        return;
    }
    if (session.state == State::kConnectionDone) return;
    if (AnswersRelayedRequest(session, id, response)) {
        RelayInDialogAnswer(group, session, id, response, now);
        return;
    }
    if (!fromCallee) return;
    if (InState(session.state, State::kCancelReceived, State::kCancelFinalReceived)) {
        if (status < 200) {
            if (session.state == State::kCancelAnswered) SendCancel(group, session, now);
            return;
        }
        if (std::string_view(response.IEValue(QZ_IE_SIP_CSEQ_METHOD)) == "CANCEL") return;
        // The INVITE's final answer after our CANCEL: acknowledged, done.
        session.SetState(State::kCancelFinalReceived, now);
        AckFailure(group, session, id);
        session.SetState(State::kCancelAckSent, now);
        if (session.timedOut) {
            SaveAndRemoveSession(&session, 408, "Request Timeout");
        } else {
            SaveAndRemoveSession(&session, 0, "Call cancelled");
        }
        return;
    }
    if (!InState(session.state, State::kInviteForwarded, State::kRingingRelayed)) return;
    if (status == 100) {
        session.SetState(State::kTryingReceived, now);
        ReportStatus(session);
        return;
    }
    if ((status == 401 || status == 407) && AnswerChallenge(group, session, id, response, now)) {
        return;
    }
    sip_msg relayed;
    relayed.Copy(response);
    if (status < 200) {
        session.SetState(State::kRingingReceived, now);
        PointAtRelay(group, session, relayed, false); // early media (183)
        if (group->SendMessage(&relayed, nullptr, 0, session.upstreamId) != 0) {
            WriteLog(QZ_LOG_ERROR, "Proxy: provisional answer of session %u not relayed",
                     session.upstreamId);
        }
        session.SetState(State::kRingingRelayed, now);
        ReportStatus(session);
        return;
    }
    session.SetState(State::kFinalReceived, now);
    if (status >= 300) AckFailure(group, session, id);
    if (status < 300) {
        const std::string contact = RequestUriOfContact(response.IEValue(QZ_IE_SIP_CONTACT));
        if (!contact.empty()) session.calleeTarget = contact;
        session.calleeAnswer.Copy(response);
        PointAtRelay(group, session, relayed, false);
    }
    if (group->SendMessage(&relayed, nullptr, 0, session.upstreamId) != 0) {
        group->SendResponse(&session.origMsg, session.upstreamId, "500", "Server Internal Error");
        SaveAndRemoveSession(&session, 500, "Server Internal Error - ProcessSIPEvent_RESPONSE_OK#2");
        return;
    }
    session.SetState(State::kFinalRelayed, now);
    ReportStatus(session);
    if (status >= 300) {
        SaveAndRemoveSession(&session, status, Reason(response));
    } else if (!m_Switches.recordRoute) {
        // Out of the path: the dialog's requests go past us.
        SaveAndRemoveSession(&session, 0, "Success");
    }
}

bool CQZSIPProxySite::AnswerChallenge(CQZSIPGroup* group, CQZSIPProxySession& session,
                                      uint32_t id, const sip_msg& challenge, int64_t now) {
    // Once: a second challenge means the host's credentials were refused,
    // and it goes to the caller.
    if (!session.instruction || CarriesCredentialsFor(challenge, session.termMsg)) return false;
    sip_msg answered;
    answered.Copy(session.termMsg);
    if (!BuildAuthorization(challenge, answered, *session.instruction)) return false;
    AckFailure(group, session, id);
    answered.PutIE(QZ_IE_SIP_VIA_BRANCH, 0, ProxyBranchFor(answered));
    uint32_t next = 0;
    if (group->NewConnectionID(&next) != 0 ||
        group->SendMessage(&answered, session.termHost.c_str(), session.termPort, next) != 0) {
        group->SendResponse(&session.origMsg, session.upstreamId, "500", "Server Internal Error");
        SaveAndRemoveSession(&session, 500, "Server Internal Error - OnUnauthorized#0-2");
        return true;
    }
    session.termMsg.Copy(answered);
    session.downstreamId = next;
    session.SetState(State::kInviteForwarded, now);
    return true;
}

void CQZSIPProxySite::CheckSessions(CQZSIPGroup* group, int64_t now) {
    for (size_t i = 0; i < m_pSessions->GetCount();) {
        CQZSIPProxySession* session = m_pSessions->GetAt(i);
        const State state = session->state;
        if (state == State::kConnected || state == State::kConnectionDone ||
            now - session->stateTime <= kSessionStuckSeconds) {
            ++i;
            continue;
        }
        if (InState(state, State::kInviteReceived, State::kRingingRelayed) ||
            state == State::kWaitingForAddress) {
            group->SendResponse(&session->origMsg, session->upstreamId, "408", "Request Timeout");
            if (InState(state, State::kTryingReceived, State::kRingingRelayed)) {
                // The session ends once the callee's answer to the CANCEL
                // is acknowledged (or after another two minutes).
                session->timedOut = true;
                SendCancel(group, *session, now);
                if (m_pSessions->GetAt(i) == session) ++i;
                continue;
            }
            SaveAndRemoveSession(session, 408, "Request Timeout");
        } else if (InState(state, State::kReinviteReceived, State::kResponseRelayed) ||
                   state == State::kConnecting) {
            // An exchange of a connected call that got no answer: the call
            // is still up.
            session->SetState(State::kConnected, now);
            ++i;
        } else if (InState(state, State::kByeReceived, State::kByeDone)) {
            SaveAndRemoveSession(session, 408, "Request Timeout - Bye response timeout");
        } else {
            // A final answer without ACK, or a CANCEL the callee ignores.
            SaveAndRemoveSession(session, 408, "Request Timeout");
        }
    }
}

} // namespace QZSIPAPI
