/*
 * Turns element numbers into names and writes a message to the log, one line per value. DumpSipMsg
 * walks the numbers upwards, skips elements the message lacks, and asks SipIeName for the label of
 * each value it prints. SipIeName searches a fixed table, and an element outside the table is
 * still dumped, under the fallback name. The values of the two password elements are masked before
 * they get to the log call.
 */
#include "sipstack/sip_ie_names.h"

#include <string>

#include "base/log.h"
#include "sipstack/sip_defs.h"

namespace QZSIPAPI {
namespace {

constexpr int kSipLogModule = 2048;
// An element can hold 20 values, so of twelve Vias the dump shows the first ten.
constexpr int kDumpedIndexes = 10;
// Has to be at least the highest number in kNames, now 802, or the named elements above it would
// never be dumped.
constexpr uint32_t kLastDumpedElement = 816;

// The names are string literals, so a pointer handed out by SipIeName stays valid for the whole
// run. The search does not depend on the order of the entries, but if a number were listed twice
// the first entry would win.
struct IeName {
    uint32_t element;
    const char* name;
};

// The elements the dump names; the received/maddr/cid/route-tag Via
// parameters, Reason, extra headers, video parts and bodies are left out.
constexpr IeName kNames[] = {
    {1, "QZ_IE_SIP_REQUEST_LINE_METHOD"},
    {2, "QZ_IE_SIP_REQUEST_LINE_URI"},
    {3, "QZ_IE_SIP_REQUEST_LINE_PROTVERSION"},
    {4, "QZ_IE_SIP_RESPONSE_LINE_PROTVERSION"},
    {5, "QZ_IE_SIP_RESPONSE_LINE_STATUS_CODE"},
    {6, "QZ_IE_SIP_RESPONSE_LINE_STATUS_STRING"},
    {7, "QZ_IE_SIP_VIA_PROTOCOL"},
    {8, "QZ_IE_SIP_VIA_ADDRESS"},
    {9, "QZ_IE_SIP_VIA_BRANCH"},
    {10, "QZ_IE_SIP_VIA_PARAM"},
    {13, "QZ_IE_SIP_TO"},
    {14, "QZ_IE_SIP_TO_TAG"},
    {15, "QZ_IE_SIP_FROM"},
    {16, "QZ_IE_SIP_FROM_TAG"},
    {17, "QZ_IE_SIP_CALLID_HOST"},
    {18, "QZ_IE_SIP_CALLID"},
    {19, "QZ_IE_SIP_CONTACT"},
    {20, "QZ_IE_SIP_MAX_FORWARDS"},
    {21, "QZ_IE_SIP_EXPIRES"},
    {22, "QZ_IE_SIP_USER_AGENT"},
    {23, "QZ_IE_SIP_ALLOW"},
    {24, "QZ_IE_SIP_CSEQ_NUMBER"},
    {25, "QZ_IE_SIP_CSEQ_METHOD"},
    {26, "QZ_IE_SIP_RECORD_ROUTE"},
    {27, "QZ_IE_SIP_ROUTE"},
    {28, "QZ_IE_SIP_REFER_TO"},
    {29, "QZ_IE_SIP_REFERRED_BY"},
    {30, "QZ_IE_SIP_EVENT"},
    {31, "QZ_IE_SIP_SUBSCRIPTION_STATE"},
    {32, "QZ_IE_SIP_ACCEPT"},
    {35, "QZ_IE_SIP_DATE"},
    {36, "QZ_IE_SIP_ACCEPT_LANGUAGE"},
    {37, "QZ_IE_SIP_SUPPORT"},
    {38, "QZ_IE_SIP_REPLACES"},
    {65, "QZ_IE_SIP_PROXY_AUTH_REQ_REALM"},
    {66, "QZ_IE_SIP_PROXY_AUTH_REQ_NONCE"},
    {67, "QZ_IE_SIP_PROXY_AUTH_REQ_ALGORITHM"},
    {68, "QZ_IE_SIP_PROXY_AUTH_REQ_OPAQUE"},
    {69, "QZ_IE_SIP_PROXY_AUTH_REQ_TYPE"},
    {70, "QZ_IE_SIP_PROXY_AUTH_REQ_QOP"},
    {71, "QZ_IE_SIP_PROXY_AUTH_REQ_STALE"},
    {81, "QZ_IE_SIP_PROXY_AUTH_RESP_USERNAME"},
    {82, "QZ_IE_SIP_PROXY_AUTH_RESP_REALM"},
    {83, "QZ_IE_SIP_PROXY_AUTH_RESP_NONCE"},
    {84, "QZ_IE_SIP_PROXY_AUTH_RESP_URI"},
    {85, "QZ_IE_SIP_PROXY_AUTH_RESP_ALGORITHM"},
    {86, "QZ_IE_SIP_PROXY_AUTH_RESP_OPAQUE"},
    {87, "QZ_IE_SIP_PROXY_AUTH_RESP_TYPE"},
    {88, "QZ_IE_SIP_PROXY_AUTH_RESP_PASSWORD"},
    {89, "QZ_IE_SIP_PROXY_AUTH_RESP_RESPONSE"},
    {91, "QZ_IE_SIP_PROXY_AUTH_RESP_CNONCE"},
    {92, "QZ_IE_SIP_PROXY_AUTH_RESP_NC"},
    {93, "QZ_IE_SIP_PROXY_AUTH_RESP_QOP"},
    {97, "QZ_IE_SIP_WWW_AUTH_REQ_REALM"},
    {98, "QZ_IE_SIP_WWW_AUTH_REQ_NONCE"},
    {99, "QZ_IE_SIP_WWW_AUTH_REQ_ALGORITHM"},
    {100, "QZ_IE_SIP_WWW_AUTH_REQ_OPAQUE"},
    {101, "QZ_IE_SIP_WWW_AUTH_REQ_TYPE"},
    {102, "QZ_IE_SIP_WWW_AUTH_REQ_QOP"},
    {103, "QZ_IE_SIP_WWW_AUTH_REQ_STALE"},
    {113, "QZ_IE_SIP_WWW_AUTH_RESP_USERNAME"},
    {114, "QZ_IE_SIP_WWW_AUTH_RESP_REALM"},
    {115, "QZ_IE_SIP_WWW_AUTH_RESP_NONCE"},
    {116, "QZ_IE_SIP_WWW_AUTH_RESP_URI"},
    {117, "QZ_IE_SIP_WWW_AUTH_RESP_ALGORITHM"},
    {118, "QZ_IE_SIP_WWW_AUTH_RESP_OPAQUE"},
    {119, "QZ_IE_SIP_WWW_AUTH_RESP_TYPE"},
    {120, "QZ_IE_SIP_WWW_AUTH_RESP_PASSWORD"},
    {121, "QZ_IE_SIP_WWW_AUTH_RESP_RESPONSE"},
    {123, "QZ_IE_SIP_WWW_AUTH_RESP_CNONCE"},
    {124, "QZ_IE_SIP_WWW_AUTH_RESP_NC"},
    {125, "QZ_IE_SIP_WWW_AUTH_RESP_QOP"},
    {129, "QZ_IE_SIP_CONTENT_TYPE"},
    {130, "QZ_IE_SIP_CONTENT_LENGTH"},
    {256, "QZ_IE_SIP_PAYLOAD"},
    {512, "QZ_IE_SDP_VERSION"},
    {545, "QZ_IE_SDP_OWNER_USERNAME"},
    {546, "QZ_IE_SDP_OWNER_SESSION_ID"},
    {547, "QZ_IE_SDP_OWNER_SESSION_VERSION"},
    {548, "QZ_IE_SDP_OWNER_NETWORK_TYPE"},
    {549, "QZ_IE_SDP_OWNER_ADDRESS_TYPE"},
    {550, "QZ_IE_SDP_OWNER_ADDRESS"},
    {560, "QZ_IE_SDP_SESSION_NAME"},
    {576, "QZ_IE_SDP_TIMESTAMP_START"},
    {577, "QZ_IE_SDP_TIMESTAMP_STOP"},
    {593, "QZ_IE_SDP_MEDIA_TYPE"},
    {594, "QZ_IE_SDP_MEDIA_PORT"},
    {595, "QZ_IE_SDP_MEDIA_NUMBER_OF_PORTS"},
    {596, "QZ_IE_SDP_MEDIA_TRANSPORT"},
    {608, "QZ_IE_SDP_MEDIA_ATTR_RTPMAP"},
    {624, "QZ_IE_SDP_MEDIA_ATTR"},
    {641, "QZ_IE_SDP_CONNECTION_NETWORK_TYPE"},
    {642, "QZ_IE_SDP_CONNECTION_ADDRESS_TYPE"},
    {643, "QZ_IE_SDP_CONNECTION_ADDRESS"},
    {768, "QZ_IE_DTMF_RELAY_SIGNAL"},
    {769, "QZ_IE_DTMF_RELAY_DURATION"},
    {784, "QZ_IE_SIMPLE_MSG_SUM_MSG_WAITING"},
    {785, "QZ_IE_SIMPLE_MSG_SUM_MSG_ACCOUNT"},
    {786, "QZ_IE_SIMPLE_MSG_SUM_VOICE_MSG"},
    {800, "QZ_IE_SIP_FRAG_SIP_VERSION"},
    {801, "QZ_IE_SIP_FRAG_SIP_CODE"},
    {802, "QZ_IE_SIP_FRAG_SIP_CODE_TXT"},
};

// The test goes by element number, so a new element that holds a password must be added here as
// well; otherwise DumpSipMsg writes its text as it stands.
bool IsPassword(uint32_t element) {
    return element == QZ_IE_SIP_PROXY_AUTH_RESP_PASSWORD ||
           element == QZ_IE_SIP_WWW_AUTH_RESP_PASSWORD;
}

}  // namespace

const char* SipIeName(uint32_t element) {
    // A plain scan of the table, run once for each dumped value. Number 8 gives
    // "QZ_IE_SIP_VIA_ADDRESS"; number 33, which has no entry, runs through to the fallback.
    for (const IeName& entry : kNames)
        if (entry.element == element) return entry.name;
    // Never null, so callers can pass the result straight to a %s.
    return "Unknown SIP IE value";
}

void DumpSipMsg(const sip_msg* message) {
    if (!message || message->GetIEListSize() == 0) return;
    const std::string rule(40, '=');
    QZAPI::WriteLogModule(kSipLogModule, 4, "%s", rule.c_str());
    // The output follows element numbers, not the order of the header fields in the message. All
    // values of one element come together, so the branch of the second Via is found by its index
    // [1], apart from its address.
    for (uint32_t element = 1; element <= kLastDumpedElement; ++element) {
        if (!message->FindIE(element)) continue;
        // Stops at the first missing value. When the second of three Vias has no branch, the
        // branch of the third is not shown, although its address is.
        for (int index = 0; index < kDumpedIndexes && message->HasIEValue(element, index);
             ++index) {
            // A password never reaches the log.
            const std::string value =
                IsPassword(element) ? "****" : std::string(message->IEValue(element, index));
            // The value is an argument and not part of the format, so a percent sign in it, common
            // in escaped SIP URIs, is printed as it is. The string copy supplies the terminating
            // zero that a view does not have.
            QZAPI::WriteLogModule(kSipLogModule, 4, "%s [%d]: %s", SipIeName(element), index,
                                  value.c_str());
        }
    }
    // Nothing returns early after the first rule, so each dump that is begun also gets its closing
    // line.
    QZAPI::WriteLogModule(kSipLogModule, 4, "%s", rule.c_str());
}

}  // namespace QZSIPAPI
