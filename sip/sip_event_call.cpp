/*
 * Ties an event to its call and deals with the responses whose call is gone. A handler builds an
 * EventCall and tests it before use; while that object lives, the channel mutex is held. Without a
 * call, OrphanFinalResponse copies the event's message and, for an INVITE, passes it to
 * AnswerOrphanResponse, which builds its ACK and BYE with OrphanRequest. LearnPublicAddress stands
 * apart and compares the Via of a response with the group's mapped address. Messages are held by
 * unique_ptr, so early returns free them too.
 */
#include "sip/sip_event_call.h"

#include <string>
#include <string_view>

#include "base/HostAddresses.h"
#include "base/log.h"
#include "sip/CQZSIPAPICC.h"
#include "sip/CQZSIPAPIChan.h"
#include "sip/CQZSIPServer.h"
#include "sipstack/CQZSIPGroup.h"
#include "sipstack/sip_dialog.h"
#include "sipstack/sip_grammar.h"
#include "sipstack/sip_group.h"
#include "sipstack/sip_msg.h"

namespace QZSIPAPI {

using QZAPI::QZ_LOG_ERROR;

namespace {

// The value after "=" of a Via parameter stored as "name=value".
std::string_view ParameterValue(std::string_view parameter) {
    // "rport=5062" gives "5062"; a bare "rport" without "=" gives an empty text.
    const size_t eq = parameter.find('=');
    return eq == std::string_view::npos ? std::string_view() : parameter.substr(eq + 1);
}

// Folds an unreadable port into 0, so callers need only one test for "no usable port".
uint16_t PortValue(std::string_view text) {
    uint16_t port = 0;
    return sipgrammar::ReadPort(text, port) ? port : 0;
}

std::string UriOf(std::string_view text) { return std::string(sipgrammar::UriOf(text)); }

// A request in the orphan's dialog, built from the response it answers.
std::unique_ptr<sip_msg> OrphanRequest(CQZSIPGroup* group, const sip_msg& response,
                                       const char* method, const std::string& uri) {
    sip_msg* raw = nullptr;
    if (group->AllocMessage(&raw) != 0 || raw == nullptr) return nullptr;
    // Takes ownership at once, so the message is freed on each later path, sent or not.
    std::unique_ptr<sip_msg> request(raw);
    request->AddIE(QZ_IE_SIP_REQUEST_LINE_METHOD, 0, method);
    request->AddIE(QZ_IE_SIP_REQUEST_LINE_URI, 0, uri);
    request->AddIE(QZ_IE_SIP_REQUEST_LINE_PROTVERSION, 0, "SIP/2.0");
    // From and To are copied as they stand in the response, which keeps the tags that identify the
    // dialog at the peer.
    request->AddIE(QZ_IE_SIP_FROM, 0, response.IEValue(QZ_IE_SIP_FROM));
    request->AddIE(QZ_IE_SIP_TO, 0, response.IEValue(QZ_IE_SIP_TO));
    request->AddIE(QZ_IE_SIP_MAX_FORWARDS, 0, "70");
    request->AddIE(QZ_IE_SIP_USER_AGENT, 0, group->GetUserAgent());
    // The Via names the mapped address and port, the ones LearnPublicAddress compares against.
    const std::string sentBy = group->GetMappedAddress() + ":" + std::to_string(group->GetMappedPort());
    request->AddIE(QZ_IE_SIP_VIA_PROTOCOL, 0, "SIP/2.0/UDP");
    request->AddIE(QZ_IE_SIP_VIA_ADDRESS, 0, sentBy);
    // The route set of the dialog: the Record-Route values reversed.
    const int routes = response.GetIECount(QZ_IE_SIP_RECORD_ROUTE);
    // Each proxy puts its Record-Route on top, so the one nearest to us is last in the response
    // and must become the first Route. With three values, Route 0, 1 and 2 take Record-Route 2, 1
    // and 0.
    for (int i = 0; i < routes; ++i)
        request->AddIE(QZ_IE_SIP_ROUTE, i, response.IEValue(QZ_IE_SIP_RECORD_ROUTE, routes - 1 - i));
    return request;
}

} // namespace

// The call pointer is set last, after the lock and the second id check, so an object that tests
// true always holds the mutex. A null tag keeps a failed search out of the log.
EventCall::EventCall(const QZSIPEvent& event, const char* tag) {
    CQZSIPServer* server = GetSIPServer();
    const int id = static_cast<int>(event.connection_id);
    QZAPI::CQZChannel* channel =
        server != nullptr ? server->FindSIPChannelByConnection(id) : nullptr;
    if (channel == nullptr) {
        if (tag != nullptr)
            QZAPI::WriteLog(QZ_LOG_ERROR, "<< ------ %s, Cannot find chan for Connection ID:%d",
                            tag, id);
        return;
    }
    // A channel of another class gives null here and ends like a channel without call control.
    auto* sipChannel = dynamic_cast<CQZSIPAPIChan*>(channel);
    CQZSIPAPICC* call = sipChannel != nullptr ? sipChannel->GetSIPCallControl() : nullptr;
    if (call == nullptr) {
        if (tag != nullptr)
            QZAPI::WriteLog(QZ_LOG_ERROR,
                            "<< ------ %s, Cannot find call control for Connection ID:%d", tag, id);
        return;
    }
    m_pMutex = &channel->GetChannelMutex();
    m_pMutex->Lock();
    // The id may have moved on while the mutex was awaited.
    if (call->GetConnectionId() != id) {
        // Clearing the pointer after the unlock keeps the destructor from unlocking a second time.
        // This exit writes no log line, even with a tag.
        m_pMutex->Unlock();
        m_pMutex = nullptr;
        return;
    }
    m_pCall = call;
}

EventCall::~EventCall() {
    if (m_pMutex != nullptr) m_pMutex->Unlock();
}

// The caller owns the copy. The address and port are fetched only because GetEventMessage takes
// them, and are then dropped.
std::unique_ptr<sip_msg> CopyEventMessage(CQZSIPGroup* group) {
    if (group == nullptr) return nullptr;
    sip_msg* copy = nullptr;
    char address[256] = {};
    int32_t size = sizeof address;
    uint16_t port = 0;
    if (group->GetEventMessage(&copy, address, &size, &port) != 0) return nullptr;
    return std::unique_ptr<sip_msg>(copy);
}

void LearnPublicAddress(CQZSIPGroup* group, const sip_msg& response, bool requirePublic) {
    CQZSIPServer* server = GetSIPServer();
    if (group == nullptr || server == nullptr) return;
    const std::string_view received = ParameterValue(response.IEValue(QZ_IE_SIP_VIA_RECEIVED, 0));
    const uint16_t rport = PortValue(ParameterValue(response.IEValue(QZ_IE_SIP_VIA_PARAM, 0)));
    // Both values are needed. A response with only one of them, or with an rport left without a
    // value, changes nothing.
    if (received.empty() || rport == 0) return;
    const std::string address(received);
    // A peer on our own network sees our private address, which must not replace a public one when
    // requirePublic is set.
    if (requirePublic && QZAPI::GetPrivateAddressClass(address.c_str())) return;
    const std::string mapped = group->GetMappedAddress();
    const uint16_t mappedPort = group->GetMappedPort();
    // Without this return, each response would log and set the same address again. A different
    // port alone is enough to switch: mapped 5060 and rport 41000 on the same address go on.
    if (address == mapped && rport == mappedPort) return;
    QZAPI::WriteLog(QZAPI::QZ_LOG_WARNING,
                    "Detected original SIP piblic ip is %s:%d, switching to %s:%d !",
                    mapped.c_str(), mappedPort, address.c_str(), rport);
    server->SetPublicSIPAddress(address, rport);
}

void AnswerOrphanResponse(CQZSIPGroup* group, const QZSIPEvent& event, const sip_msg& response) {
    if (group == nullptr) return;
    const bool success = response.IsSuccess();
    // The Contact is the target for a success, as the ACK of a 2xx goes to the peer's own address.
    // For a failure it is only a fallback, used when the stack has no dialog for the connection.
    std::string uri = UriOf(response.IEValue(QZ_IE_SIP_CONTACT));
    if (!success) {
        // A failure's ACK repeats the INVITE's Request-URI (RFC 3261 17.1.1.3).
        if (sip_group* stack = group->GetStack()) {
            if (const sip_dialog* dialog = stack->FindDialog(event.connection_id))
                uri = std::string(dialog->FirstRequestUri());
        }
    }
    // Last resort when neither the Contact nor the dialog gave a URI: the address in To.
    if (uri.empty()) uri = UriOf(response.IEValue(QZ_IE_SIP_TO));
    QZAPI::WriteLog(QZAPI::QZ_LOG_DETAIL,
                    "Answering a final response of a call already ended, Connection ID:%d",
                    static_cast<int>(event.connection_id));
    // The ACK stops the peer from repeating its final response and must go out before the BYE.
    if (std::unique_ptr<sip_msg> ack = OrphanRequest(group, response, "ACK", uri))
        group->SendMessage(ack.get(), nullptr, 0, event.connection_id);
    // A failed INVITE leaves no session behind, so only a success needs the BYE to close what the
    // peer has opened.
    if (!success) return;
    if (std::unique_ptr<sip_msg> bye = OrphanRequest(group, response, "BYE", uri))
        group->SendMessage(bye.get(), nullptr, 0, event.connection_id);
}

// The log line is written even when no copy could be made.
void OrphanFinalResponse(CQZSIPGroup* group, const QZSIPEvent& event, const char* tag) {
    std::unique_ptr<sip_msg> copy = CopyEventMessage(group);
    QZAPI::WriteLog(QZ_LOG_ERROR, "<< ------ %s, Cannot find chan for Connection ID:%d", tag,
                    static_cast<int>(event.connection_id));
    // The CSeq method tells which request the response answers. Only INVITE has an ACK, so a late
    // 200 to a BYE, for example, is just logged.
    if (copy && copy->IEValue(QZ_IE_SIP_CSEQ_METHOD) == "INVITE")
        AnswerOrphanResponse(group, event, *copy);
}

} // namespace QZSIPAPI
