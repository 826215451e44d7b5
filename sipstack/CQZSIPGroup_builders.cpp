// The standard messages the engine sends: responses, ACK, BYE and CANCEL.
// Each builds a new message, hands it to the stack (which completes
// Call-ID, CSeq, tags and Via from the dialog) and answers 1 when it was
// sent, 0 when not.

#include <charconv>
#include <memory>
#include <string>

#include "sipstack/CQZSIPGroup.h"
#include "sipstack/sip_defs.h"
#include "sipstack/sip_grammar.h"
#include "sipstack/sip_ie_copy.h"

namespace QZSIPAPI {
namespace {

// Copies a value when the source has one.
void CopyIfPresent(const sip_msg& from, sip_msg& to, uint32_t element, int index = 0) {
    if (from.HasIEValue(element, index))
        to.PutIE(element, index, std::string(from.IEValue(element, index)));
}

void CopyAllValues(const sip_msg& from, sip_msg& to, uint32_t element) {
    // Stops at the first gap: with values at 0, 1 and 3, the one at 3 is not copied.
    for (int index = 0; index < QZ_SIP_IE_MAX_VALUES && from.HasIEValue(element, index); ++index)
        CopyIfPresent(from, to, element, index);
}

// Every Via of `from`, field by field; answers how many were copied.
int CopyEveryVia(const sip_msg& from, sip_msg& to) {
    // A Via counts when it has both address and protocol; its other fields are copied if present.
    // The loop starts at 0 and stops at the first Via short of either, so the index is also the
    // count: two whole ones followed by one without a protocol give 2.
    int index = 0;
    for (; index < QZ_SIP_IE_MAX_VALUES && from.HasIEValue(QZ_IE_SIP_VIA_ADDRESS, index) &&
           from.HasIEValue(QZ_IE_SIP_VIA_PROTOCOL, index);
         ++index)
        for (uint32_t element : kViaElements) CopyIfPresent(from, to, element, index);
    return index;
}

int StatusNumber(const char* status) {
    // from_chars leaves the value alone when the text does not start with a number, so the 0 set
    // here is the answer then. "183" gives 183. The pointer must not be null; SendBuiltResponse
    // checks that first.
    int value = 0;
    const std::string_view text(status);
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// The address between '<' and '>' of a name-addr; empty without brackets.
std::string BracketedUri(std::string_view nameAddr) {
    sipgrammar::NameAddr address;
    // From a name-addr such as <sip:100@host>;tag=7 this gives sip:100@host, while a bare
    // sip:100@host gives an empty text, which SIP_SendBye treats as having no target.
    if (!sipgrammar::ReadNameAddr(nameAddr, address) || !address.bracketed) return {};
    return std::string(address.uri);
}

}  // namespace

int BuildResponseHeaders(const sip_msg* request, sip_msg* response, const CQZSIPGroup* group) {
    if (!request || !response) return -1;
    response->PutIE(QZ_IE_SIP_RESPONSE_LINE_PROTVERSION, 0, "SIP/2.0");
    std::string userAgent = group ? group->GetUserAgent() : std::string();
    if (userAgent.empty()) userAgent = kDefaultSipUserAgent;
    response->PutIE(QZ_IE_SIP_USER_AGENT, 0, userAgent);
    response->PutIE(QZ_IE_SIP_MAX_FORWARDS, 0, "70");
    // Without a Via the response could not find its way back. It already holds some values by now,
    // so after -1 the caller must drop it, as the builders below do.
    if (CopyEveryVia(*request, *response) == 0) return -1;
    if (!request->HasIEValue(QZ_IE_SIP_TO, 0) || !request->HasIEValue(QZ_IE_SIP_FROM, 0))
        return -1;
    CopyIfPresent(*request, *response, QZ_IE_SIP_TO);
    CopyIfPresent(*request, *response, QZ_IE_SIP_FROM);
    CopyIfPresent(*request, *response, QZ_IE_SIP_CALLID_HOST);
    // Inside a dialog the stack replaces these; without one they keep the
    // response whole.
    CopyIfPresent(*request, *response, QZ_IE_SIP_CALLID);
    CopyIfPresent(*request, *response, QZ_IE_SIP_CSEQ_NUMBER);
    CopyIfPresent(*request, *response, QZ_IE_SIP_CSEQ_METHOD);
    return 0;
}

int CQZSIPGroup::Send(sip_msg& message, uint32_t connectionId) {
    return SendMessage(&message, nullptr, 0, connectionId) == 0 ? 1 : 0;
}

int CQZSIPGroup::SendBuiltResponse(sip_msg* request, uint32_t connectionId, const char* status,
                                   const char* reason) {
    if (!request || !status || !reason) return 0;
    auto response = std::make_unique<sip_msg>();
    response->PutIE(QZ_IE_SIP_RESPONSE_LINE_STATUS_CODE, 0, status);
    response->PutIE(QZ_IE_SIP_RESPONSE_LINE_STATUS_STRING, 0, reason);
    if (BuildResponseHeaders(request, response.get(), nullptr) != 0) return 0;
    // Record-Route goes into final answers only: 183 gets none, 200 does. Text that starts with no
    // number reads as 0 and gets none either.
    if (StatusNumber(status) > 199) CopySipRecordRoute(request, response.get(), 0);
    SetSipAllow(response.get());
    return Send(*response, connectionId);
}

int CQZSIPGroup::SendResponse(sip_msg* request, uint32_t connectionId, const char* status,
                              const char* reason) {
    return SendBuiltResponse(request, connectionId, status, reason);
}

int CQZSIPGroup::SIP_Send1xx(sip_msg* request, uint32_t connectionId, const char* status,
                             const char* reason) {
    return SendBuiltResponse(request, connectionId, status, reason);
}

int CQZSIPGroup::SIP_SendOK(sip_msg* request, uint32_t connectionId, int allow) {
    if (!request) return 0;
    auto response = std::make_unique<sip_msg>();
    response->PutIE(QZ_IE_SIP_RESPONSE_LINE_STATUS_CODE, 0, "200");
    response->PutIE(QZ_IE_SIP_RESPONSE_LINE_STATUS_STRING, 0, "OK");
    // The user part is the fixed default, not the configured User-Agent; with a mapped address of
    // host and port 5060 this reads <sip:QZAPISIPUA@host:5060>.
    const std::string contact = "<sip:" + std::string(kDefaultSipUserAgent) + "@" +
                                GetMappedAddress() + ":" + std::to_string(GetMappedPort()) + ">";
    response->PutIE(QZ_IE_SIP_CONTACT, 0, contact);
    if (BuildResponseHeaders(request, response.get(), nullptr) != 0) return 0;
    CopySipRecordRoute(request, response.get(), 0);
    if (allow) SetSipAllow(response.get());
    return Send(*response, connectionId);
}

int CQZSIPGroup::SIP_SendRegisterOK(sip_msg* request, uint32_t connectionId, int expires,
                                    int allow) {
    if (!request || !request->HasIEValue(QZ_IE_SIP_CONTACT, 0)) return 0;
    std::string contact(request->IEValue(QZ_IE_SIP_CONTACT, 0));
    // An expires already in the Contact is kept. With expires 3600, a Contact ending in
    // ;expires=60 stays so while the Expires header says 3600; one without it gets ;expires=3600
    // added.
    if (contact.find(";expires=") == std::string::npos)
        contact += ";expires=" + std::to_string(expires);
    auto response = std::make_unique<sip_msg>();
    response->PutIE(QZ_IE_SIP_RESPONSE_LINE_STATUS_CODE, 0, "200");
    response->PutIE(QZ_IE_SIP_RESPONSE_LINE_STATUS_STRING, 0, "OK");
    response->PutIE(QZ_IE_SIP_CONTACT, 0, contact);
    response->PutIE(QZ_IE_SIP_EXPIRES, 0, std::to_string(expires));
    if (BuildResponseHeaders(request, response.get(), nullptr) != 0) return 0;
    CopySipRecordRoute(request, response.get(), 0);
    if (allow) SetSipAllow(response.get());
    return Send(*response, connectionId);
}

int CQZSIPGroup::SIP_SendAck(sip_msg* message, uint32_t connectionId) {
    if (!message) return 0;
    auto ack = std::make_unique<sip_msg>();
    ack->PutIE(QZ_IE_SIP_REQUEST_LINE_METHOD, 0, "ACK");
    for (uint32_t element :
         {QZ_IE_SIP_FROM, QZ_IE_SIP_FROM_TAG, QZ_IE_SIP_TO, QZ_IE_SIP_TO_TAG,
          QZ_IE_SIP_REQUEST_LINE_URI, QZ_IE_SIP_REQUEST_LINE_PROTVERSION, QZ_IE_SIP_USER_AGENT,
          QZ_IE_SIP_MAX_FORWARDS, QZ_IE_SIP_CONTACT, QZ_IE_SIP_CALLID_HOST})
        CopyIfPresent(*message, *ack, element);
    CopyEveryVia(*message, *ack);
    CopyAllValues(*message, *ack, QZ_IE_SIP_ROUTE);
    return Send(*ack, connectionId);
}

int CQZSIPGroup::SIP_SendBye(sip_msg* stored, int sameDirection, uint32_t connectionId,
                             const char* destination, uint16_t port) {
    if (!stored) return 0;
    auto bye = std::make_unique<sip_msg>();
    // Non-zero means the BYE goes the way the stored request went, so From, To and the URI keep
    // their roles.
    if (sameDirection) {
        for (uint32_t element : {QZ_IE_SIP_FROM, QZ_IE_SIP_FROM_TAG, QZ_IE_SIP_TO,
                                 QZ_IE_SIP_TO_TAG, QZ_IE_SIP_REQUEST_LINE_URI, QZ_IE_SIP_CONTACT})
            CopyIfPresent(*stored, *bye, element);
    } else {
        // The BYE goes back to the sender of the stored request, so its From address becomes the
        // target. It is read first, since without brackets there is no URI to send to and the BYE
        // is given up.
        const std::string target = BracketedUri(stored->IEValue(QZ_IE_SIP_FROM));
        if (target.empty()) return 0;
        // The two parties change places, tags included: a stored From of A and To of B give a BYE
        // from B to A. Tags that did not move with their party would no longer fit the dialog.
        CopySipIe(stored, bye.get(), QZ_IE_SIP_TO, QZ_IE_SIP_FROM, 0, 0);
        CopySipIe(stored, bye.get(), QZ_IE_SIP_TO_TAG, QZ_IE_SIP_FROM_TAG, 0, 0);
        CopySipIe(stored, bye.get(), QZ_IE_SIP_FROM, QZ_IE_SIP_TO, 0, 0);
        CopySipIe(stored, bye.get(), QZ_IE_SIP_FROM_TAG, QZ_IE_SIP_TO_TAG, 0, 0);
        bye->PutIE(QZ_IE_SIP_REQUEST_LINE_URI, 0, target);
        bye->PutIE(QZ_IE_SIP_CONTACT, 0,
                   "<sip:proxy@" + GetMappedAddress() + ":" + std::to_string(GetMappedPort()) +
                       ">");
    }
    bye->PutIE(QZ_IE_SIP_REQUEST_LINE_METHOD, 0, "BYE");
    CopyIfPresent(*stored, *bye, QZ_IE_SIP_REQUEST_LINE_PROTVERSION);
    CopyIfPresent(*stored, *bye, QZ_IE_SIP_MAX_FORWARDS);
    // The stored Vias are not copied; this BYE starts a path of its own with the group's mapped
    // address as its single Via.
    const std::string sentBy = GetMappedAddress() + ":" + std::to_string(GetMappedPort());
    PushVia(bye.get(), sentBy.c_str());
    // Host and port count only as a pair. A host with port 0 is dropped whole, and the stack gets
    // null and 0 as in Send.
    const bool given = destination && *destination && port != 0;
    return SendMessage(bye.get(), given ? destination : nullptr, given ? port : 0,
                       connectionId) == 0
               ? 1
               : 0;
}

int CQZSIPGroup::SIP_SendCancel(sip_msg* invite, uint32_t inviteConnectionId,
                                uint32_t newConnectionId) {
    if (!invite) return 0;
    auto cancel = std::make_unique<sip_msg>();
    cancel->PutIE(QZ_IE_SIP_REQUEST_LINE_METHOD, 0, "CANCEL");
    cancel->PutIE(QZ_IE_SIP_REQUEST_LINE_PROTVERSION, 0, "SIP/2.0");
    for (uint32_t element : {QZ_IE_SIP_REQUEST_LINE_URI, QZ_IE_SIP_FROM, QZ_IE_SIP_TO,
                             QZ_IE_SIP_CONTACT, QZ_IE_SIP_MAX_FORWARDS})
        CopyIfPresent(*invite, *cancel, element);
    // A CANCEL is matched to its INVITE by the top Via, so the INVITE's are taken over instead of
    // pushing a new one.
    CopyEveryVia(*invite, *cancel);
    // The new id comes first here, the reverse of this method's own parameters; both are uint32_t,
    // so a swap would compile unnoticed.
    return SendCancelMessage(cancel.get(), nullptr, 0, newConnectionId, inviteConnectionId) == 0
               ? 1
               : 0;
}

}  // namespace QZSIPAPI
