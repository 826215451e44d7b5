/*
 * Builds and reads SIP messages for the stack tests in two forms. As text, a header is cut out of
 * a sent datagram, and a peer's answer is put together from the headers of the request it answers.
 * As sip_msg objects, requests and responses are filled element by element for the test to send
 * through the stack. The caller owns each object returned.
 */
#include "stack_fixture.h"

#include "sipstack/CQZSIPGroup.h"
#include "sipstack/sip_defs.h"

namespace qztest {

// Matches case exactly and takes the first hit. The leading line break keeps "To" from matching
// inside another name and rules out the start line.
std::string HeaderOf(const std::string& text, const std::string& name) {
    const std::string key = "\r\n" + name + ":";
    const size_t at = text.find(key);
    if (at == std::string::npos) return {};
    size_t start = at + key.size();
    while (start < text.size() && text[start] == ' ') ++start;
    const size_t end = text.find("\r\n", start);
    // Without a closing line break, end is npos and substr runs to the end of the text.
    return text.substr(start, end - start);
}

std::string ResponseTo(const std::string& sentRequest, int status, const std::string& reason,
                       const std::string& toTag) {
    std::string text = "SIP/2.0 " + std::to_string(status) + " " + reason + "\r\n";
    text += "Via: " + HeaderOf(sentRequest, "Via") + "\r\n";
    text += "From: " + HeaderOf(sentRequest, "From") + "\r\n";
    std::string to = HeaderOf(sentRequest, "To");
    // A tag already present is kept, so an answer inside a dialog does not get a second one.
    if (!toTag.empty() && to.find(";tag=") == std::string::npos) to += ";tag=" + toTag;
    text += "To: " + to + "\r\n";
    text += "Call-ID: " + HeaderOf(sentRequest, "Call-ID") + "\r\n";
    text += "CSeq: " + HeaderOf(sentRequest, "CSeq") + "\r\n";
    text += "Content-Length: 0\r\n\r\n";
    return text;
}

std::unique_ptr<QZSIPAPI::sip_msg> MakeResponse(const QZSIPAPI::sip_msg& request, int status,
                                                const std::string& reason) {
    auto response = std::make_unique<QZSIPAPI::sip_msg>();
    response->PutIE(QZSIPAPI::QZ_IE_SIP_RESPONSE_LINE_STATUS_CODE, 0, std::to_string(status));
    response->PutIE(QZSIPAPI::QZ_IE_SIP_RESPONSE_LINE_STATUS_STRING, 0, reason);
    EXPECT_EQ(0, QZSIPAPI::BuildResponseHeaders(&request, response.get(), nullptr));
    return response;
}

// Sets no Call-ID, CSeq or tags; a BYE sent on a dialog gets its Call-ID and tags from the stack.
std::unique_ptr<QZSIPAPI::sip_msg> MakeRequest(const std::string& method, const std::string& uri) {
    using namespace QZSIPAPI;
    auto request = std::make_unique<sip_msg>();
    request->PutIE(QZ_IE_SIP_REQUEST_LINE_METHOD, 0, method);
    request->PutIE(QZ_IE_SIP_REQUEST_LINE_URI, 0, uri);
    request->PutIE(QZ_IE_SIP_REQUEST_LINE_PROTVERSION, 0, "SIP/2.0");
    request->PutIE(QZ_IE_SIP_VIA_PROTOCOL, 0, "SIP/2.0/UDP");
    request->PutIE(QZ_IE_SIP_VIA_ADDRESS, 0, "192.0.2.1:5060");
    request->PutIE(QZ_IE_SIP_FROM, 0, "<sip:stack@192.0.2.1>");
    request->PutIE(QZ_IE_SIP_TO, 0, "<" + uri + ">");
    request->PutIE(QZ_IE_SIP_MAX_FORWARDS, 0, "70");
    return request;
}

}  // namespace qztest
