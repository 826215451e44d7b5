// The call half of a proxy site: a new INVITE to one of its domains is
// routed by the host's answer, checked as RFC 3261 section 16.3 asks and
// forwarded to the callee's registered contact (or where the host chose)
// as a new session. The proxy relays only to its own users or where the
// host sends it: preloaded Routes of strangers are dropped and the INVITE
// goes to an explicit destination, never where a caller's Route points.
#include <memory>

#include "base/HostAddresses.h"
#include "base/ascii.h"
#include "base/log.h"
#include "sip/CQZSIPProxyReports.h"
#include "sip/CQZSIPProxySession.h"
#include "sip/CQZSIPProxySite.h"
#include "sip/proxy_digest_credentials.h"
#include "sip/sip_uri_parts.h"
#include "sipstack/CQZSIPGroup.h"
#include "sipstack/sip_defs.h"

namespace QZSIPAPI {

using QZAPI::QZ_LOG_DETAIL;
using QZAPI::QZ_LOG_ERROR;
using QZAPI::QZ_LOG_WARNING;
using QZAPI::WriteLog;

namespace {

// Slack in the units of regTime and expires, added to a registration's end so that a callee whose
// refresh comes slightly late can still be reached.
constexpr int64_t kRegistrationGraceSeconds = 60;

// The numeric code goes out as decimal text. SendResponse takes a non-const message, so the cast
// lets callers pass the const INVITE they were given.
void Answer(CQZSIPGroup* group, const sip_msg& request, uint32_t id, int code,
            const char* reason) {
    const std::string status = std::to_string(code);
    group->SendResponse(const_cast<sip_msg*>(&request), id, status.c_str(), reason);
}

// "<sip:u@h:p>" and "sip:u@h:p" of a target's parts.
std::string UriOf(const SipUriParts& parts) {
    // Empty parts are left out together with their separators: user bob, host h and port 5070 give
    // "sip:bob@h:5070", while host h alone gives "sip:h". URI parameters are not carried over.
    std::string uri = "sip:";
    if (!parts.user.empty()) uri += parts.user + "@";
    uri += parts.host;
    if (!parts.port.empty()) uri += ":" + parts.port;
    return uri;
}

// Removes every credential of ours from a request that leaves: an answer
// to our own challenge is no business of the callee's, verified or not.
void DropOwnCredentials(sip_msg& request, const CQZSIPProxySite& site) {
    // One header's credentials: the realm that decides ownership, then the first and last element
    // ids of the span to delete. The walk relies on these ids being consecutive, so a renumbering
    // in sip_defs.h must keep each span together.
    struct Kind {
        uint32_t realm, first, last;
    };
    for (const Kind kind : {Kind{QZ_IE_SIP_PROXY_AUTH_RESP_REALM, QZ_IE_SIP_PROXY_AUTH_RESP_USERNAME,
                                 QZ_IE_SIP_PROXY_AUTH_RESP_QOP},
                            Kind{QZ_IE_SIP_WWW_AUTH_RESP_REALM, QZ_IE_SIP_WWW_AUTH_RESP_USERNAME,
                                 QZ_IE_SIP_WWW_AUTH_RESP_QOP}}) {
        // Credentials for a foreign realm stay in the request, since a server further along may
        // have asked for them. The realm is read before anything is deleted, because the loop
        // below may remove it too.
        if (!site.IsLocalDomain(std::string(request.IEValue(kind.realm)))) continue;
        for (uint32_t element = kind.first; element <= kind.last; ++element) {
            while (request.HasIEValue(element, 0)) request.DeleteIE(element, 0);
        }
    }
}

} // namespace

std::string RequestUriOfContact(std::string_view contact) {
    const size_t start = contact.find("sip:");
    if (start == std::string_view::npos) return {};
    const size_t end = contact.find_first_of(">;", start);
    return std::string(contact.substr(start, end == std::string_view::npos ? end : end - start));
}

// Removes the whole route set, where DropOwnRoute takes off at most the top entry. Index 0 is
// deleted until no value is left there.
void DropRoutes(sip_msg& request) {
    while (request.HasIEValue(QZ_IE_SIP_ROUTE, 0)) request.DeleteIE(QZ_IE_SIP_ROUTE, 0);
}

// Builds the host:port by which this proxy names itself towards a peer. The host is the local
// address chosen for that peer, or the group's mapped address if none is found; the port is the
// mapped one in both cases. Via, Record-Route and the own-Route test share this form, so they have
// to change together.
std::string CQZSIPProxySite::OwnSentBy(CQZSIPGroup* group, const std::string& peer) const {
    const char* local = QZAPI::ChooseLocalAddress(peer.c_str());
    std::string sentBy = local != nullptr ? std::string(local) : group->GetMappedAddress();
    return sentBy + ":" + std::to_string(group->GetMappedPort());
}

// Takes the headers from origMsg, not termMsg, so the host sees the caller's own From, To and
// Request-URI even after a routing instruction has rewritten them for the callee.
ProxyCallParties CQZSIPProxySite::PartiesOf(const CQZSIPProxySession& session) const {
    ProxyCallParties parties;
    parties.sessionId = session.upstreamId;
    parties.from = std::string(session.origMsg.IEValue(QZ_IE_SIP_FROM));
    parties.to = std::string(session.origMsg.IEValue(QZ_IE_SIP_TO));
    parties.requestUri = std::string(session.origMsg.IEValue(QZ_IE_SIP_REQUEST_LINE_URI));
    parties.via = std::string(session.origMsg.IEValue(QZ_IE_SIP_VIA_ADDRESS));
    parties.sourceAddress = session.sourceAddress;
    parties.sourcePort = session.sourcePort;
    parties.realContact = session.realContact;
    parties.beginTime = session.beginTime;
    parties.endTime = session.endTime;
    return parties;
}

// Asks the host what to do with a new INVITE and acts on the answer. A return of -1 means nothing
// was sent or stored here and the call is left to the code above; 0 and 1 mean the proxy dealt
// with it.
int CQZSIPProxySite::OnProxyNewCallSession(CQZSIPGroup* group, uint32_t id, const sip_msg& invite,
                                           const std::string& sourceAddress, uint16_t sourcePort,
                                           int64_t now) {
    CQZSIPProxyReports* reports = GetSIPProxyReports();
    if (group == nullptr || reports == nullptr) return -1;
    const SipUriParts from = SplitSipAddress(invite.IEValue(QZ_IE_SIP_FROM));
    const SipUriParts target = SplitSipAddress(invite.IEValue(QZ_IE_SIP_REQUEST_LINE_URI));
    // The Request-URI's host serves as realm both for checking the nonce and for issuing a
    // challenge. The two must agree, or a caller's answer to our own challenge would not be
    // accepted.
    const std::string realm = target.host;

    // The caller is credited only as the From user of this site it proved
    // to be: credentials of one user do not vouch for another's From.
    const DigestCredentials credentials = ReadDigestCredentials(invite);
    bool credited = false;
    // The conditions run left to right and stop at the first failure, so the digest itself is
    // computed only for complete credentials with a fresh nonce, the right realm and a From in one
    // of our domains.
    if (credentials.Complete() && m_NonceKey.IsFresh(credentials.nonce, realm, now) &&
        QZAPI::EqualsNoCaseAscii(credentials.realm, realm) && IsLocalDomain(from.host)) {
        // Valid credentials of alice on an INVITE with From bob leave credited false. The call is
        // not refused for that: the host gets the flag and decides.
        if (credentials.user != from.user) {
            WriteLog(QZ_LOG_WARNING, "Proxy: credentials of %s for the From user %s not credited",
                     credentials.user.c_str(), from.user.c_str());
        } else {
            credited = CheckDigestResponse(credentials, invite);
        }
    }

    ProxyCallParties call;
    call.sessionId = id;
    call.from = std::string(invite.IEValue(QZ_IE_SIP_FROM));
    call.to = std::string(invite.IEValue(QZ_IE_SIP_TO));
    call.requestUri = std::string(invite.IEValue(QZ_IE_SIP_REQUEST_LINE_URI));
    call.via = std::string(invite.IEValue(QZ_IE_SIP_VIA_ADDRESS));
    call.sourceAddress = sourceAddress;
    call.sourcePort = sourcePort;
    call.beginTime = call.endTime = now;
    std::string answer;
    try {
        answer = reports->On_ProxyNewCallSession(m_nIndex, call, credited);
    } catch (...) {
        WriteLog(QZ_LOG_ERROR, "*******CQZSIPProxySite::OnProxyNewCallSession pEnv->"
                               "On_ProxyNewCallSession has an exception*******");
        // A host that throws is treated like the kChannel answer, so the call is not taken by the
        // proxy and no response has been sent yet.
        return -1;
    }
    switch (ClassifyRoutingAnswer(answer)) {
    case RoutingAnswerKind::kChannel:
        return -1;
    case RoutingAnswerKind::kUnauthorized:
        // Only a final 403 is reported as a refusal. After 401 or 407 the caller is expected to
        // send a new INVITE with credentials, which comes through here again.
        if (ChallengeCaller(group, invite, id, realm, now) == 403) {
            ReportRefusal(call, 403, "Forbidden");
        }
        return 0;
    case RoutingAnswerKind::kInstruction: {
        // RouteRequest gets a pointer to this local. That works because it copies the instruction
        // into the session before returning, and a waiting session reads that copy later.
        const RoutingInstruction instruction = ParseRoutingInstruction(answer);
        return RouteRequest(group, id, invite, instruction.to, &instruction, sourceAddress,
                            sourcePort, credited, now);
    }
    case RoutingAnswerKind::kAddress:
        return RouteRequest(group, id, invite, answer, nullptr, sourceAddress, sourcePort,
                            credited, now);
    case RoutingAnswerKind::kRegistration:
        break;
    }
    // The empty destination tells RouteRequest to look up the registration of the Request-URI's
    // user.
    return RouteRequest(group, id, invite, "", nullptr, sourceAddress, sourcePort, credited, now);
}

// Picks the refusal by the From user's auth type and returns the code it sent, so that the caller
// can report it. Unknown users and users of foreign domains get 407.
int CQZSIPProxySite::ChallengeCaller(CQZSIPGroup* group, const sip_msg& invite, uint32_t id,
                                     const std::string& realm, int64_t now) {
    const SipUriParts from = SplitSipAddress(invite.IEValue(QZ_IE_SIP_FROM));
    // GetUserInfo looks up by user name alone. Without the domain test, alice of a foreign domain
    // would be treated with the settings of our own alice.
    const ProxyUserInfo caller = IsLocalDomain(from.host) ? GetUserInfo(from.user) : ProxyUserInfo();
    if (caller.found && caller.authType == QZ_PROXY_AUTH_NONE) {
        // No challenge for this caller, and no call either.
        Answer(group, invite, id, 403, "Forbidden");
        return 403;
    }
    if (caller.found && caller.authType == QZ_PROXY_AUTH_401) {
        SendUnauthorized(group, invite, id, realm, now);
        return 401;
    }
    SendProxyAuthenticationRequired(group, invite, id, realm, now);
    return 407;
}

bool CQZSIPProxySite::AimSession(CQZSIPProxySession& session, const std::string& target,
                                 SipUriParts& callee) const {
    callee = SplitSipAddress(target);
    if (callee.host.empty()) return false;
    session.calleeTarget = UriOf(callee);
    std::string contact;
    contact.reserve(session.calleeTarget.size() + 2);
    contact.push_back('<');
    contact.append(session.calleeTarget);
    contact.push_back('>');
    session.realContact = std::move(contact);
    return true;
}

// Checks the INVITE, builds a session, finds the target, sends 100 and forwards. Up to the Add
// call a refusal simply returns and the unique_ptr frees the session; after it, a failure must go
// through SaveAndRemoveSession.
int CQZSIPProxySite::RouteRequest(CQZSIPGroup* group, uint32_t id, const sip_msg& invite,
                                  const std::string& destination,
                                  const RoutingInstruction* instruction,
                                  const std::string& sourceAddress, uint16_t sourcePort,
                                  bool credited, int64_t now) {
    // Our address can differ by network, so the check gets two names: the one chosen towards the
    // caller and the one chosen for an empty peer. DropOwnRoute compares against the same kind of
    // pair.
    const std::vector<std::string> own = {OwnSentBy(group, sourceAddress),
                                          OwnSentBy(group, "")};
    if (const auto refusal = CheckProxyRequest(invite, own)) {
        WriteLog(QZ_LOG_DETAIL, "Proxy: INVITE refused %d %s", refusal->code, refusal->reason);
        Answer(group, invite, id, refusal->code, refusal->reason);
        return 1;
    }
    // A missing Max-Forwards is logged but does not stop the call; ForwardSession writes the
    // header into the outgoing copy in any case.
    if (!invite.HasIEValue(QZ_IE_SIP_MAX_FORWARDS, 0)) {
        WriteLog(QZ_LOG_WARNING, "There is no Max-Forwards head in SIP request.");
    }
    const SipUriParts uri = SplitSipAddress(invite.IEValue(QZ_IE_SIP_REQUEST_LINE_URI));
    if (uri.host.empty()) {
        Answer(group, invite, id, 400, "Bad Request");
        return 0;
    }
    if (uri.user.empty()) {
        Answer(group, invite, id, 485, "Ambiguous");
        return 0;
    }

    auto session = std::make_unique<CQZSIPProxySession>();
    session->sourceAddress = sourceAddress;
    session->sourcePort = sourcePort;
    session->upstreamId = id;
    // The session needs its own copy: a waiting call is forwarded after this function has
    // returned, and reports read their headers from it.
    session->origMsg.Copy(invite);
    session->callId = std::string(invite.IEValue(QZ_IE_SIP_CALLID));
    session->beginTime = session->endTime = now;
    session->stateTime = now;
    const SipUriParts from = SplitSipAddress(invite.IEValue(QZ_IE_SIP_FROM));
    if (IsLocalDomain(from.host) && !from.user.empty()) session->callerInfo = GetUserInfo(from.user);
    if (instruction != nullptr) session->instruction = *instruction;
    // A snapshot for refusals that happen before the session is stored. It is taken before
    // AimSession runs, so it does not carry the real contact.
    const ProxyCallParties parties = PartiesOf(*session);

    std::string target = destination;
    if (target.empty()) {
        const ProxyUserInfo callee = GetUserInfo(uri.user);
        if (!callee.found) {
            Answer(group, invite, id, 404, "Not Found");
            return 1;
        }
        // A zero regTime or expires, or an empty contact, counts as not registered. With regTime
        // 1000 and expires 3600 the callee is reachable up to and including 4660, and gets 480
        // from 4661 on.
        const bool alive = callee.regTime != 0 && callee.expires != 0 && !callee.contact.empty() &&
                           now <= callee.regTime + callee.expires + kRegistrationGraceSeconds;
        if (!alive) {
            Answer(group, invite, id, 480, "Temporarily not available");
            ReportRefusal(parties, 480, "Temporarily not available - User no available now");
            return 1;
        }
        session->calleeInfo = callee;
        target = callee.contact;
    }
    // "sip:undefined": the host gives the address later
    // (ProxySetNewCallSessionAddr); the caller hears 100 meanwhile.
    const bool waiting = target.find("sip:undefined") != std::string::npos;
    SipUriParts callee;
    // While waiting, callee stays empty and the session has no target yet. That is why the waiting
    // branch below returns before ForwardSession, which needs both.
    if (!waiting && !AimSession(*session, target, callee)) {
        Answer(group, invite, id, 480, "Temporarily not available");
        ReportRefusal(parties, 480,
                      "Temporarily not available - No ip address or domain in contact info");
        return 1;
    }
    session->credited = credited;
    session->callerTarget = RequestUriOfContact(invite.IEValue(QZ_IE_SIP_CONTACT));
    if (session->callerTarget.empty()) {
        session->callerTarget = "sip:" + sourceAddress + ":" + std::to_string(sourcePort);
    }
    ReportStatus(*session);
    if (group->SIP_Send1xx(&session->origMsg, id, "100", "Trying") != 1) {
        Answer(group, invite, id, 500, "Server Internal Error");
        ReportRefusal(parties, 500, "Server Internal Error - pSIPGroup->SIP_Send1xx Trying");
        return 1;
    }
    session->SetState(ProxySessionState::kTryingSent, now);
    ReportStatus(*session);
    // Ownership moves to the session list here and the local unique_ptr becomes null, so
    // everything below must use held.
    CQZSIPProxySession* held = m_pSessions->Add(std::move(session));
    if (waiting) {
        held->SetState(ProxySessionState::kWaitingForAddress, now);
        ReportStatus(*held);
        return 1;
    }
    if (!ForwardSession(group, *held, callee, credited, now)) {
        Answer(group, invite, id, 500, "Server Internal Error");
        SaveAndRemoveSession(held, 500, "Server Internal Error - CQZSIPGroup::SendMessage term_msg");
    }
    return 1;
}

// Routes a new INVITE to a target already settled, without asking the host again. It passes
// credited as false, so with a plain address the caller's preloaded Routes are dropped; with an
// instruction they are kept.
int CQZSIPProxySite::RouteTransferredCall(CQZSIPGroup* group, uint32_t id, const sip_msg& invite,
                                          const std::string& target,
                                          const std::string& sourceAddress, uint16_t sourcePort,
                                          int64_t now) {
    if (ClassifyRoutingAnswer(target) == RoutingAnswerKind::kInstruction) {
        const RoutingInstruction instruction = ParseRoutingInstruction(target);
        return RouteRequest(group, id, invite, instruction.to, &instruction, sourceAddress,
                            sourcePort, false, now);
    }
    return RouteRequest(group, id, invite, target, nullptr, sourceAddress, sourcePort, false, now);
}

// Resumes a call that RouteRequest left waiting for an address. It returns 1 once the INVITE is
// forwarded, 0 when the caller was refused and the session ended, and -1 for kChannel, which
// leaves the session untouched.
int CQZSIPProxySite::ForwardWaitingSession(CQZSIPGroup* group, CQZSIPProxySession& session,
                                           const std::string& answer, int64_t now) {
    // This refers into the session itself, so each path answers the caller first and calls
    // SaveAndRemoveSession afterwards; the reverse order could read a closed session.
    const sip_msg& invite = session.origMsg;
    const uint32_t id = session.upstreamId;
    std::string target = answer;
    switch (ClassifyRoutingAnswer(answer)) {
    case RoutingAnswerKind::kChannel:
        return -1;
    case RoutingAnswerKind::kUnauthorized: {
        const std::string realm = SplitSipAddress(invite.IEValue(QZ_IE_SIP_REQUEST_LINE_URI)).host;
        // Unlike in OnProxyNewCallSession, a session already exists here, so a 401 or 407 is
        // reported as well and ends it. The caller's next INVITE starts a new one.
        const int code = ChallengeCaller(group, invite, id, realm, now);
        if (code == 403) {
            SaveAndRemoveSession(&session, 403, "Forbidden");
        } else {
            SaveAndRemoveSession(&session, code, code == 401 ? "Unauthorized"
                                                              : "Proxy Authentication Required");
        }
        return 0;
    }
    case RoutingAnswerKind::kInstruction:
        session.instruction = ParseRoutingInstruction(answer);
        target = session.instruction->to;
        break;
    case RoutingAnswerKind::kAddress:
    case RoutingAnswerKind::kRegistration:
        break;
    }
    SipUriParts callee;
    // A second "sip:undefined" does not extend the wait but ends the call with 480. No
    // registration is looked up here either, so the target itself must bring a host.
    if (target.find("sip:undefined") != std::string::npos || !AimSession(session, target, callee)) {
        // The caller is answered, so the session ends with it.
        Answer(group, invite, id, 480, "Temporarily not available");
        SaveAndRemoveSession(&session, 480,
                             "Temporarily not available - No ip address or domain in contact info");
        return 0;
    }
    if (!ForwardSession(group, session, callee, session.credited, now)) {
        Answer(group, invite, id, 500, "Server Internal Error");
        SaveAndRemoveSession(&session, 500, "Server Internal Error - CQZSIPGroup::SendMessage term_msg");
        return 0;
    }
    return 1;
}

// Builds the callee's INVITE in termMsg, leaving origMsg as received for reports and answers. On
// false no answer has been sent: the caller of this method must send the 500 and remove the
// session, which also frees a relay attached here.
bool CQZSIPProxySite::ForwardSession(CQZSIPGroup* group, CQZSIPProxySession& session,
                                     const SipUriParts& callee, bool credited, int64_t now) {
    sip_msg& term = session.termMsg;
    term.Copy(session.origMsg);
    const RoutingInstruction* instruction =
        session.instruction ? &*session.instruction : nullptr;
    // The instruction's own Request-URI wins; otherwise the callee's address is used, so a
    // registered user is reached at the contact and not at the public address that was dialled.
    const std::string requestUri = instruction != nullptr && !instruction->requestUri.empty()
                                       ? instruction->requestUri
                                       : UriOf(callee);
    term.PutIE(QZ_IE_SIP_REQUEST_LINE_URI, 0, requestUri);
    // The count is read from the original message, so an INVITE arriving with 70 leaves with 69.
    term.PutIE(QZ_IE_SIP_MAX_FORWARDS, 0,
               std::to_string(ReadMaxForwards(session.origMsg) - 1));
    // Our own Route entry goes; a stranger's preloaded route is not
    // followed (we are no open relay), one of a proven caller or one the
    // host asked for is kept for the hops after the callee's address.
    if (!credited && instruction == nullptr && term.HasIEValue(QZ_IE_SIP_ROUTE, 0)) {
        WriteLog(QZ_LOG_WARNING, "Proxy: preloaded Route of an unproven caller dropped");
        DropRoutes(term);
    } else {
        DropOwnRoute(group, term);
    }
    DropOwnCredentials(term, *this);
    const std::string sentBy = OwnSentBy(group, callee.host);
    // The lr entry asks both ends to send later requests of this dialog through the proxy, as
    // loose routing in RFC 3261 provides.
    if (m_Switches.recordRoute) group->PushRecordRoute(&term, ("<sip:" + sentBy + ";lr>").c_str());
    group->PushVia(&term, sentBy.c_str());
    // Must follow PushVia: index 0 is then our new Via. Done earlier, it would overwrite the
    // branch of the caller's Via, which the caller needs to match responses.
    term.PutIE(QZ_IE_SIP_VIA_BRANCH, 0, ProxyBranchFor(session.origMsg));
    if (m_Switches.recordRoute) {
        // The callee's leg gets a Call-ID of its own from the stack.
        term.DeleteIE(QZ_IE_SIP_CALLID, 0);
        term.DeleteIE(QZ_IE_SIP_CALLID_HOST, 0);
    }
    // An empty field in the instruction keeps the caller's header. The rewriting touches only
    // termMsg, so the caller's leg keeps the From and To it sent.
    if (instruction != nullptr && !instruction->from.empty()) {
        term.PutIE(QZ_IE_SIP_FROM, 0, instruction->from);
    }
    if (instruction != nullptr && !instruction->to.empty()) term.PutIE(QZ_IE_SIP_TO, 0, instruction->to);

    // The id must exist before the message is sent, since SendMessage takes it as the connection
    // of the callee's leg. Zero means success.
    if (group->NewConnectionID(&session.downstreamId) != 0) return false;
    const bool given = instruction != nullptr && !instruction->destIp.empty();
    const std::string host = given ? instruction->destIp : callee.host;
    const uint16_t port = given ? static_cast<uint16_t>(instruction->destPort > 0
                                                            ? instruction->destPort
                                                            : 5060)
                                : SipPortOr5060(callee.port);
    session.termHost = host;
    session.termPort = port;
    // The relay has to be attached before the message is pointed at it, and both must happen
    // before SendMessage, because they prepare the term message that is about to leave.
    if (m_Switches.udpRelay) {
        AttachRelay(session, host);
        PointAtRelay(group, session, term, true);
    }
    if (group->SendMessage(&term, host.c_str(), port, session.downstreamId) != 0) {
        WriteLog(QZ_LOG_ERROR, "ERROR *** SendMessage New Message *** !");
        return false;
    }
    session.SetState(ProxySessionState::kInviteForwarded, now);
    ReportStatus(session);
    return true;
}

bool CQZSIPProxySite::DropOwnRoute(CQZSIPGroup* group, sip_msg& request) const {
    const std::string_view top = request.IEValue(QZ_IE_SIP_ROUTE);
    if (top.empty()) return false;
    const SipUriParts route = SplitSipAddress(top);
    const std::string hostPort = route.host + ":" + std::to_string(SipPortOr5060(route.port));
    const bool ours = QZAPI::EqualsNoCaseAscii(hostPort, OwnSentBy(group, route.host)) ||
                      QZAPI::EqualsNoCaseAscii(hostPort, OwnSentBy(group, ""));
    if (ours) group->PopRoute(&request);
    return ours;
}

// Host code runs inside this call, in the middle of routing. Its exceptions stop here, so a
// failing status report cannot break off a call that is being set up.
void CQZSIPProxySite::ReportStatus(const CQZSIPProxySession& session) const {
    CQZSIPProxyReports* reports = GetSIPProxyReports();
    if (reports == nullptr) return;
    try {
        reports->On_ProxyCallSessionStatus(m_nIndex, PartiesOf(session),
                                           static_cast<int32_t>(session.state));
    } catch (...) {
        WriteLog(QZ_LOG_ERROR, "**********OnProxyCallSessionStatus Exception Reached *6*******");
    }
}

// Reports the end of a call that has no stored session, from the parties alone. It passes a fixed
// 1 where SaveAndRemoveSession passes the session's state.
void CQZSIPProxySite::ReportRefusal(const ProxyCallParties& parties, int code,
                                    const std::string& text) const {
    if (CQZSIPProxyReports* reports = GetSIPProxyReports()) {
        reports->On_ProxyCallTransaction(m_nIndex, parties, 1, code, text);
    }
}

// Ends a stored session: the relay is released, the host gets the final report, then the session
// is closed. Close comes last because the report still reads the session's messages and state. No
// response is sent here, so the caller must be answered beforehand.
void CQZSIPProxySite::SaveAndRemoveSession(CQZSIPProxySession* session, int code,
                                           const std::string& text) {
    if (session == nullptr) return;
    // A negative index means no relay is held. Resetting it to -1 afterwards keeps the same relay
    // from being released twice.
    if (session->relay.index >= 0 && m_RelayPorts.release) m_RelayPorts.release(session->relay.index);
    session->relay.index = -1;
    if (CQZSIPProxyReports* reports = GetSIPProxyReports()) {
        reports->On_ProxyCallTransaction(m_nIndex, PartiesOf(*session),
                                         static_cast<int32_t>(session->state), code, text);
    }
    m_pSessions->Close(session);
}

CQZSIPProxySession* CQZSIPProxySite::FindSession(uint32_t id) const {
    return m_pSessions->FindByConnectionID(id);
}

size_t CQZSIPProxySite::GetSessionCount() const { return m_pSessions->GetCount(); }

} // namespace QZSIPAPI
