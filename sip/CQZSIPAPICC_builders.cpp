// The requests and responses a call sends. The stack completes what the
// dialog decides (Call-ID, tags, CSeq, branch) when the message goes out.
#include <charconv>
#include <memory>
#include <string>
#include <string_view>

#include "sip/CQZSIPAPICC.h"
#include "sipstack/CQZSIPGroup.h"
#include "sipstack/sip_msg.h"

namespace QZSIPAPI {

namespace {

// Adds one value and keeps the OR of the results, as the builders report.
void Put(sip_msg& message, uint32_t element, int index, std::string_view text, int32_t& result) {
    // An empty text adds nothing and leaves the result as it was, so the builders pass optional
    // values without testing them first.
    if (text.empty()) return;
    result |= message.AddIE(element, index, text);
}

// A party text as a name-addr: a bare URI is put in angle brackets, so its
// tag can never be read as a parameter of the URI (RFC 3261 20.10).
std::string NameAddr(const std::string& text) {
    // An empty party stays empty, so Put leaves the header out instead of writing "<>". A text
    // that already has a '<', such as one with a display name, is kept as it stands;
    // "sip:bob@host" becomes "<sip:bob@host>".
    if (text.empty() || text.find('<') != std::string::npos) return text;
    return "<" + text + ">";
}

// Null is returned only with a non-zero result: -1 when there is no group, or when the group
// reports success but gives no message. Callers can therefore return the result as their error
// without a check of their own. The caller owns the message.
std::unique_ptr<sip_msg> NewMessage(CQZSIPGroup* group, int32_t& result) {
    sip_msg* raw = nullptr;
    result = group != nullptr ? group->AllocMessage(&raw) : -1;
    if (result != 0 || raw == nullptr) {
        if (result == 0) result = -1;
        return nullptr;
    }
    return std::unique_ptr<sip_msg>(raw);
}

} // namespace

// Builds the request, signs it when a challenge is waiting, and hands it to the stack. A step that
// fails does not stop the send: its code is ORed into the result, so a non-zero result does not
// prove that nothing went out. A null method is treated as an empty text.
SIPSendResult CQZSIPAPICC::SendSIPRequest(const char* method, const std::string& from,
                                          const std::string& to, const std::string& requestUri,
                                          const std::string& contact, bool withSDP,
                                          int32_t direction, const char* destination,
                                          uint16_t destinationPort,
                                          const std::vector<std::pair<uint32_t, std::string>>* body) {
    CQZSIPGroup* group = GetSIPGroup();
    int32_t result = 0;
    std::unique_ptr<sip_msg> message = NewMessage(group, result);
    // This also covers a null group, so the group is used below without another test.
    if (!message) return SIPSendResult{result};
    const std::string methodText = method != nullptr ? method : "";
    if (withSDP) result |= WriteSDP(*message, true, direction);
    Put(*message, QZ_IE_SIP_FROM, 0, NameAddr(from), result);
    Put(*message, QZ_IE_SIP_TO, 0, NameAddr(to), result);
    Put(*message, QZ_IE_SIP_REQUEST_LINE_URI, 0, requestUri, result);
    Put(*message, QZ_IE_SIP_REQUEST_LINE_METHOD, 0, methodText, result);
    Put(*message, QZ_IE_SIP_REQUEST_LINE_PROTVERSION, 0, "SIP/2.0", result);
    Put(*message, QZ_IE_SIP_USER_AGENT, 0, group->GetUserAgent(), result);
    Put(*message, QZ_IE_SIP_MAX_FORWARDS, 0, "70", result);
    // The advertised address serves both as the Via sent-by and as the host part of the Call-ID.
    const std::string sentBy = m_AdvAddr.sip_address + ":" + std::to_string(m_AdvAddr.sip_port);
    Put(*message, QZ_IE_SIP_VIA_PROTOCOL, 0, "SIP/2.0/UDP", result);
    Put(*message, QZ_IE_SIP_VIA_ADDRESS, 0, sentBy, result);
    Put(*message, QZ_IE_SIP_CALLID_HOST, 0, sentBy, result);
    Put(*message, QZ_IE_SIP_CONTACT, 0, contact, result);
    // The index keeps the routes in the order SaveRouteSet stored them; no more than
    // QZ_SIP_IE_MAX_VALUES are written.
    for (size_t i = 0; i < m_RouteSet.size() && i < QZ_SIP_IE_MAX_VALUES; ++i)
        Put(*message, QZ_IE_SIP_ROUTE, static_cast<int>(i), m_RouteSet[i], result);
    // Only the referred call's INVITE replaces a dialog (RFC 3891).
    if (m_pTransferSourceCC != nullptr && methodText == "INVITE") {
        // One value holds the Call-ID and both tags, as in "id;to-tag=a;from-tag=b".
        Put(*message, QZ_IE_SIP_REPLACES, 0,
            m_sReplacesCID + ";to-tag=" + m_szReplacesToTag + ";from-tag=" + m_szReplacesFromTag,
            result);
        Put(*message, QZ_IE_SIP_REFERRED_BY, 0, m_szReferredBy, result);
        Put(*message, QZ_IE_SIP_SUPPORT, 0, "replaces", result);
    }
    if (body != nullptr)
        for (const auto& [element, text] : *body) Put(*message, element, 0, text, result);
    // Must come after the Request-URI is in the message, because the digest-uri is copied from
    // there. With no challenge waiting it changes nothing. Otherwise it may also replace the
    // Call-ID and From tag with those of the challenged request, and an INVITE gets the next CSeq:
    // 1 was challenged, 2 goes out.
    result |= AddAuthorization(group, *message, methodText.c_str());
    const bool invite = methodText == "INVITE";
    if (invite) Put(*message, QZ_IE_SIP_EXTRA_HEADERS, 0, GetExtraHeaders(), result);
    // An empty destination counts as none, so the group sees either a real text or null.
    const char* to_address = destination != nullptr && *destination != '\0' ? destination : nullptr;
    if (methodText == "CANCEL") {
        // A CANCEL is sent under a connection ID of its own, with the call's present ID passed
        // beside it. The call takes the new ID only when the send succeeds; after a failure it
        // still has the ID it had before.
        uint32_t newId = 0;
        if (group->NewConnectionID(&newId) != 0) return SIPSendResult{result | -1};
        const int32_t sent = group->SendCancelMessage(message.get(), to_address, destinationPort,
                                                      newId,
                                                      static_cast<uint32_t>(GetConnectionId()));
        if (sent == 0) SetConnectionId(static_cast<int32_t>(newId));
        return SIPSendResult{result | sent};
    }
    // The message is only lent to the group: it is freed when this method returns.
    result |= group->SendMessage(message.get(), to_address, destinationPort,
                                 static_cast<uint32_t>(GetConnectionId()));
    return SIPSendResult{result};
}

// Answers a request with the dialog fields the caller hands in; from the request itself only the
// Record-Route values are read. As with requests, a failed step is kept in the result and the
// message is still sent.
SIPSendResult CQZSIPAPICC::SendSIPResponse(const sip_msg& request, int32_t code,
                                           const char* reason, const std::string& viaSentBy,
                                           const std::string& callId, const std::string& to,
                                           const std::string& from, const std::string& contact,
                                           bool withSDP, int32_t direction,
                                           const std::string& warning) {
    CQZSIPGroup* group = GetSIPGroup();
    int32_t result = 0;
    std::unique_ptr<sip_msg> message = NewMessage(group, result);
    if (!message) return SIPSendResult{result};
    // In the order of the elements' numbers: each is appended to the
    // message's sorted list, none moved past another.
    char status[16];
    // to_chars writes no terminating zero, so the length comes from the end pointer: 486 gives
    // three characters. Sixteen bytes hold any 32-bit value, whose longest text has eleven.
    const auto printed = std::to_chars(status, status + sizeof status, code);
    Put(*message, QZ_IE_SIP_RESPONSE_LINE_PROTVERSION, 0, "SIP/2.0", result);
    Put(*message, QZ_IE_SIP_RESPONSE_LINE_STATUS_CODE, 0,
        std::string_view(status, static_cast<size_t>(printed.ptr - status)), result);
    Put(*message, QZ_IE_SIP_RESPONSE_LINE_STATUS_STRING, 0, reason != nullptr ? reason : "",
        result);
    Put(*message, QZ_IE_SIP_VIA_PROTOCOL, 0, "SIP/2.0/UDP", result);
    Put(*message, QZ_IE_SIP_VIA_ADDRESS, 0, viaSentBy, result);
    Put(*message, QZ_IE_SIP_TO, 0, to, result);
    Put(*message, QZ_IE_SIP_FROM, 0, from, result);
    Put(*message, QZ_IE_SIP_CALLID, 0, callId, result);
    Put(*message, QZ_IE_SIP_CONTACT, 0, contact, result);
    Put(*message, QZ_IE_SIP_MAX_FORWARDS, 0, "70", result);
    Put(*message, QZ_IE_SIP_USER_AGENT, 0, group->GetUserAgent(), result);
    // A response that sets up a dialog must return the Record-Route values in their received
    // order, so that both ends derive the same route set (RFC 3261 12.1.1). A 100 sets up no
    // dialog and goes without them.
    if (code != 100) {
        const int count = request.GetIECount(QZ_IE_SIP_RECORD_ROUTE);
        for (int i = 0; i < count; ++i)
            Put(*message, QZ_IE_SIP_RECORD_ROUTE, i, request.IEValue(QZ_IE_SIP_RECORD_ROUTE, i),
                result);
    }
    if (!warning.empty()) Put(*message, QZ_IE_SIP_EXTRA_HEADERS, 0, "Warning: " + warning, result);
    if (withSDP) result |= WriteSDP(*message, false, direction);
    // The copy keeps the address text alive for the call below. The response goes to the address
    // and port GetRemoteIP and GetRemotePort give, not to one read from the Via.
    const std::string ip = GetRemoteIP();
    result |= group->SendMessage(message.get(), ip.empty() ? nullptr : ip.c_str(),
                                 GetRemotePort(), static_cast<uint32_t>(GetConnectionId()));
    return SIPSendResult{result};
}

} // namespace QZSIPAPI
