// The relay of a connected session's in-dialog requests (re-INVITE, INFO,
// NOTIFY, REFER, MESSAGE, UPDATE, OPTIONS) to the other leg, with this
// proxy's Via and Max-Forwards lowered by one, and of their answers back
// to the leg the request came on. With a routing instruction the From and
// To are those each leg knows. One exchange crosses a session at a time.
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

// The From and To each leg knows, when the host's instruction changed them
// on the callee's leg.
void GiveLegParties(sip_msg& message, const CQZSIPProxySession& session, bool towardCallee,
                    bool request) {
    if (session.instruction) WriteLegParties(message, session, towardCallee, request);
}

} // namespace

void WriteLegParties(sip_msg& message, const CQZSIPProxySession& session, bool towardCallee,
                     bool request) {
    const sip_msg& leg = towardCallee ? session.termMsg : session.origMsg;
    const bool reversed = request ? !towardCallee : towardCallee;
    message.PutIE(QZ_IE_SIP_FROM, 0, leg.IEValue(reversed ? QZ_IE_SIP_TO : QZ_IE_SIP_FROM));
    message.PutIE(QZ_IE_SIP_TO, 0, leg.IEValue(reversed ? QZ_IE_SIP_FROM : QZ_IE_SIP_TO));
}

void CQZSIPProxySite::RelayInDialog(CQZSIPGroup* group, CQZSIPProxySession& session, uint32_t id,
                                    const sip_msg& request, int64_t now) {
    const bool towardCallee = id == session.upstreamId;
    const bool invite = request.IsInvite();
    session.SetState(invite ? State::kReinviteReceived : State::kRequestReceived, now);
    ReportStatus(session);
    if (!request.HasIEValue(QZ_IE_SIP_MAX_FORWARDS, 0)) {
        WriteLog(QZ_LOG_DETAIL, "There is no Max-Forwards header in SIP Request message.");
    }
    if (ReadMaxForwards(request) <= 0) {
        group->SendResponse(const_cast<sip_msg*>(&request), id, "483", "Too Many Hops");
        session.SetState(State::kConnected, now);
        return;
    }
    sip_msg relayed;
    relayed.Copy(request);
    GiveLegParties(relayed, session, towardCallee, true);
    PointAtRelay(group, session, relayed, towardCallee);
    if (RelayRequest(group, session, relayed, towardCallee, &session.lastRelayed) != 0) {
        group->SendResponse(const_cast<sip_msg*>(&request), id, "500", "Server Internal Error");
        SaveAndRemoveSession(&session, 500, "Server Internal Error - ProcessProxySIP_Request#3");
        return;
    }
    session.requestLeg = id;
    session.SetState(invite ? State::kReinviteRelayed : State::kRequestRelayed, now);
    ReportStatus(session);
}

bool CQZSIPProxySite::AnswersRelayedRequest(const CQZSIPProxySession& session, uint32_t id,
                                            const sip_msg& response) const {
    if (session.state != State::kReinviteRelayed && session.state != State::kRequestRelayed) {
        return false;
    }
    // On the other leg, for the method relayed: a late repeat of the first
    // INVITE's 200 is no answer to a re-INVITE.
    return id != session.requestLeg &&
           response.IEValue(QZ_IE_SIP_CSEQ_METHOD) ==
               session.lastRelayed.IEValue(QZ_IE_SIP_REQUEST_LINE_METHOD) &&
           response.IEValue(QZ_IE_SIP_CSEQ_NUMBER) ==
               session.lastRelayed.IEValue(QZ_IE_SIP_CSEQ_NUMBER);
}

void CQZSIPProxySite::RelayInDialogAnswer(CQZSIPGroup* group, CQZSIPProxySession& session,
                                          uint32_t id, const sip_msg& response, int64_t now) {
    const int status = response.GetStatusCode();
    const bool invite = session.state == State::kReinviteRelayed;
    const bool towardCallee = session.requestLeg == session.downstreamId;
    sip_msg relayed;
    relayed.Copy(response);
    GiveLegParties(relayed, session, towardCallee, false);
    PointAtRelay(group, session, relayed, towardCallee);
    if (status < 200) {
        // 100 is hop by hop; other provisional answers go back unchanged.
        if (status != 100 && group->SendMessage(&relayed, nullptr, 0, session.requestLeg) != 0) {
            WriteLog(QZ_LOG_ERROR, "Proxy: provisional answer of session %u not relayed",
                     session.upstreamId);
        }
        return;
    }
    if (invite && status >= 300) AckRelayedFailure(group, session, id);
    if (invite && (status == 401 || status == 407) &&
        AnswerReinviteChallenge(group, session, id, response)) {
        return;
    }
    session.SetState(invite ? State::kReinviteAnswerReceived : State::kResponseReceived, now);
    if (group->SendMessage(&relayed, nullptr, 0, session.requestLeg) != 0) {
        SaveAndRemoveSession(&session, 500, "Server Internal Error - ProcessProxySIP_Response#2");
        return;
    }
    if (invite && status < 300) {
        // Its ACK comes from the leg the re-INVITE came on.
        session.SetState(State::kReinviteAnswerRelayed, now);
        ReportStatus(session);
        return;
    }
    session.SetState(invite ? State::kReinviteAnswerRelayed : State::kResponseRelayed, now);
    ReportStatus(session);
    session.SetState(State::kConnected, now);
    ReportStatus(session);
}

void CQZSIPProxySite::AckRelayedFailure(CQZSIPGroup* group, const CQZSIPProxySession& session,
                                        uint32_t id) {
    // A failure to our re-INVITE is acknowledged on its own leg (RFC 3261
    // 17.1.1.3): the stack fills in the dialog's fields.
    sip_msg ack;
    ack.PutIE(QZ_IE_SIP_REQUEST_LINE_METHOD, 0, "ACK");
    for (const uint32_t element : {QZ_IE_SIP_REQUEST_LINE_URI, QZ_IE_SIP_REQUEST_LINE_PROTVERSION,
                                   QZ_IE_SIP_FROM, QZ_IE_SIP_TO, QZ_IE_SIP_MAX_FORWARDS}) {
        ack.PutIE(element, 0, session.lastRelayed.IEValue(element));
    }
    uint16_t port = 0;
    const std::string host = LegHost(session, id == session.downstreamId, port);
    if (group->SendMessage(&ack, host.c_str(), port, id) != 0) {
        WriteLog(QZ_LOG_ERROR, "Send ack error!");
    }
}

bool CQZSIPProxySite::AnswerReinviteChallenge(CQZSIPGroup* group, CQZSIPProxySession& session,
                                              uint32_t id, const sip_msg& challenge) {
    // The host's credentials are for the callee's side, and go once.
    if (!session.instruction || id != session.downstreamId ||
        CarriesCredentialsFor(challenge, session.lastRelayed)) {
        return false;
    }
    sip_msg answered;
    answered.Copy(session.lastRelayed);
    if (!BuildAuthorization(challenge, answered, *session.instruction)) return false;
    answered.PutIE(QZ_IE_SIP_VIA_BRANCH, 0, ProxyBranchFor(answered));
    uint16_t port = 0;
    const std::string host = LegHost(session, true, port);
    if (group->SendMessage(&answered, host.c_str(), port, id) != 0) return false;
    session.lastRelayed.Copy(answered);
    return true;
}

void CQZSIPProxySite::RelayReinviteAck(CQZSIPGroup* group, CQZSIPProxySession& session,
                                       uint32_t id, const sip_msg& ack, int64_t now) {
    if (id != session.requestLeg) return;
    const bool towardCallee = id == session.upstreamId;
    session.SetState(State::kReinviteAckReceived, now);
    sip_msg relayed;
    relayed.Copy(ack);
    GiveLegParties(relayed, session, towardCallee, true);
    PointAtRelay(group, session, relayed, towardCallee);
    if (RelayRequest(group, session, relayed, towardCallee) != 0) {
        WriteLog(QZ_LOG_ERROR, "Proxy: the ACK of session %u's re-INVITE was not relayed",
                 session.upstreamId);
    }
    session.SetState(State::kReinviteAckRelayed, now);
    ReportStatus(session);
    session.SetState(State::kConnected, now);
    ReportStatus(session);
}

} // namespace QZSIPAPI
