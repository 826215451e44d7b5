// A dialog keeps the peer's request as a few fields and its text. What the
// stack reads of it must be what a full copy of the filed request gave:
// the fields, the Vias its answers carry, where they go, and the whole
// message a timeout event hands to the host.

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>

#include "sipstack/sip_defs.h"
#include "sipstack/sip_destination.h"
#include "sipstack/sip_dialog_request.h"
#include "sipstack/sip_ie_copy.h"
#include "sipstack/sip_msg.h"

namespace {

using namespace QZSIPAPI;

// The result is in network byte order, the order inet_pton writes and s_addr holds, so it compares
// directly with the address fields of a message.
uint32_t Ip(const char* dotted) {
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return a.s_addr;
}

struct ReceivedCase {
    const char* name;
    const char* text;
};

// The cases differ where reading could go wrong. The first has one Via with an rport that carries
// no value, a Call-ID with a host part and an SDP body. The second has two Vias with maddr and
// received, a To tag, and a Call-ID without "@", so there is no host part to split off. The third
// names a Via host and a received value that both differ from the source address Receive sets.
const ReceivedCase kCases[] = {
    {"invite asking for rport",
     "INVITE sip:service@192.0.2.1:5060 SIP/2.0\r\n"
     "Via: SIP/2.0/UDP 192.0.2.10:5070;branch=z9hG4bK-1-1-0;rport\r\n"
     "From: sipp <sip:sipp@192.0.2.10:5070>;tag=1SIPpTag001\r\n"
     "To: service <sip:service@192.0.2.1:5060>\r\n"
     "Call-ID: 1-4548@192.0.2.10\r\n"
     "CSeq: 1 INVITE\r\n"
     "Contact: sip:sipp@192.0.2.10:5070\r\n"
     "Max-Forwards: 70\r\n"
     "Content-Type: application/sdp\r\n"
     "Content-Length: 129\r\n"
     "\r\n"
     "v=0\r\n"
     "o=user1 53655765 2353687637 IN IP4 192.0.2.10\r\n"
     "s=-\r\n"
     "c=IN IP4 192.0.2.10\r\n"
     "t=0 0\r\n"
     "m=audio 6000 RTP/AVP 0\r\n"
     "a=rtpmap:0 PCMU/8000\r\n"},
    {"bye through a proxy, two Vias",
     "BYE sip:service@192.0.2.1:5060 SIP/2.0\r\n"
     "Via: SIP/2.0/UDP proxy.example.com;branch=z9hG4bKp1;maddr=192.0.2.20\r\n"
     "Via: SIP/2.0/UDP 198.51.100.7:5062;received=198.51.100.8;branch=z9hG4bK-2-2-7\r\n"
     "From: <sip:a@example.com>;tag=abc\r\n"
     "To: <sip:service@192.0.2.1>;tag=ours-1\r\n"
     "Call-ID: only-an-id\r\n"
     "CSeq: 2 BYE\r\n"
     "Max-Forwards: 69\r\n"
     "Content-Length: 0\r\n"
     "\r\n"},
    {"options from a host that is not its source",
     "OPTIONS sip:192.0.2.1 SIP/2.0\r\n"
     "Via: SIP/2.0/UDP 203.0.113.5:5060;branch=z9hG4bKopt;received=1.2.3.4\r\n"
     "From: <sip:probe@203.0.113.5>;tag=p9\r\n"
     "To: <sip:192.0.2.1>\r\n"
     "Call-ID: opt-7@203.0.113.5\r\n"
     "CSeq: 77 OPTIONS\r\n"
     "Content-Length: 0\r\n"
     "\r\n"},
};

// As the event queue files a received request.
void Receive(sip_msg& request, std::string_view text) {
    QZSIPEvent event;
    request.Parse(text, &event);
    request.SetAddresses(Ip("192.0.2.10"), 5070, Ip("192.0.2.1"), 5060);
    // A failed ASSERT returns from this helper only; the constructor of Filed that called it still
    // goes on to copy and keep the request.
    ASSERT_TRUE(MarkReceivedRequest(request));
}

// An answer that carries Vias of its own, more than any request above.
void AnswerWithItsOwnVias(sip_msg& answer) {
    answer.PutIE(QZ_IE_SIP_RESPONSE_LINE_PROTVERSION, 0, "SIP/2.0");
    answer.PutIE(QZ_IE_SIP_RESPONSE_LINE_STATUS_CODE, 0, "200");
    answer.PutIE(QZ_IE_SIP_RESPONSE_LINE_STATUS_STRING, 0, "OK");
    // Three Vias against the one or two of the requests leave at least index 2 with no
    // counterpart, so a copy that merely overwrites the first values would show up as a
    // difference.
    for (int i = 0; i < 3; ++i) {
        answer.PutIE(QZ_IE_SIP_VIA_PROTOCOL, i, "SIP/2.0/UDP");
        answer.PutIE(QZ_IE_SIP_VIA_ADDRESS, i, "10.0.0." + std::to_string(i + 1));
        answer.PutIE(QZ_IE_SIP_VIA_CID, i, "cid-" + std::to_string(i));
    }
}

// Presence is compared apart from the values, because an element that exists and one that does not
// could both read as empty. The loop runs over the full range of value slots, not just the used
// ones, so a Via left over from the answer is noticed.
void ExpectSameVias(const sip_msg& a, const sip_msg& b) {
    for (const uint32_t element : kViaElements) {
        EXPECT_EQ(a.FindIE(element) != nullptr, b.FindIE(element) != nullptr) << element;
        for (int i = 0; i < QZ_SIP_IE_MAX_VALUES; ++i)
            EXPECT_EQ(a.IEValue(element, i), b.IEValue(element, i)) << element << " " << i;
    }
}

// A received request filed both ways: as the whole copy a dialog once kept,
// and as the fields it keeps now.
struct Filed {
    // The request must be received before either form is taken, since both are to show it as
    // filed. Keep also gets the raw text, which the full copy does without.
    explicit Filed(const ReceivedCase& c) {
        Receive(request, c.text);
        copy.Copy(request);
        kept.Keep(request, c.text);
    }
    sip_msg request;
    sip_msg copy;
    sip_dialog_request kept;
};

TEST(SipDialogRequest, ReadsWhatACopyOfTheFiledRequestGives) {
    for (const ReceivedCase& c : kCases) {
        SCOPED_TRACE(c.name);
        Filed filed(c);
        const sip_msg& copy = filed.copy;
        sip_dialog_request& kept = filed.kept;

        EXPECT_TRUE(kept.Kept());
        EXPECT_EQ(copy.GetMethodCode(), kept.MethodCode());
        // Pairs each kept field with the element number that holds the same value in a full
        // message, so one loop can compare both. A field added to the kept form needs its pair
        // here to be covered.
        const std::pair<sip_dialog_request::Field, uint32_t> fields[] = {
            {sip_dialog_request::kMethod, QZ_IE_SIP_REQUEST_LINE_METHOD},
            {sip_dialog_request::kRequestUri, QZ_IE_SIP_REQUEST_LINE_URI},
            {sip_dialog_request::kCallId, QZ_IE_SIP_CALLID},
            {sip_dialog_request::kCallIdHost, QZ_IE_SIP_CALLID_HOST},
            {sip_dialog_request::kFromTag, QZ_IE_SIP_FROM_TAG},
            {sip_dialog_request::kToTag, QZ_IE_SIP_TO_TAG},
            {sip_dialog_request::kCSeqNumber, QZ_IE_SIP_CSEQ_NUMBER},
            {sip_dialog_request::kCSeqMethod, QZ_IE_SIP_CSEQ_METHOD},
        };
        for (const auto& [field, element] : fields)
            EXPECT_EQ(copy.IEValue(element), kept.Value(field)) << element;
        EXPECT_EQ(copy.GetIECount(QZ_IE_SIP_VIA_ADDRESS), kept.ViaCount());
        for (const uint32_t element : kViaElements)
            for (int i = 0; i < QZ_SIP_IE_MAX_VALUES; ++i)
                EXPECT_EQ(copy.IEValue(element, i), kept.ViaValue(element, i)) << element << " " << i;

        // The same function is called for the full message and for the kept form. Host, address
        // and port must all agree, or an answer built from the kept request would go elsewhere.
        sip_destination fromCopy;
        sip_destination fromKept;
        ASSERT_TRUE(ResponseDestination(copy, fromCopy));
        ASSERT_TRUE(ResponseDestination(kept, fromKept));
        EXPECT_EQ(fromCopy.host, fromKept.host);
        EXPECT_EQ(fromCopy.addr, fromKept.addr);
        EXPECT_EQ(fromCopy.port, fromKept.port);
    }
}

TEST(SipDialogRequest, GivesAnAnswerTheViasACopyWould) {
    for (const ReceivedCase& c : kCases) {
        SCOPED_TRACE(c.name);
        Filed filed(c);
        const sip_msg& copy = filed.copy;
        sip_dialog_request& kept = filed.kept;

        // Both answers start with the same three Vias, so a difference at the end can come only
        // from the way the request's Vias were put in.
        sip_msg fromCopy;
        AnswerWithItsOwnVias(fromCopy);
        fromCopy.CopyViasFrom(copy);
        sip_msg fromKept;
        AnswerWithItsOwnVias(fromKept);
        kept.CopyViasTo(fromKept);
        ExpectSameVias(fromCopy, fromKept);
    }
}

// A timeout event hands the host the request as it was filed.
TEST(SipDialogRequest, RebuildsTheFiledRequest) {
    for (const ReceivedCase& c : kCases) {
        SCOPED_TRACE(c.name);
        Filed filed(c);
        const sip_msg& copy = filed.copy;
        sip_dialog_request& kept = filed.kept;

        sip_msg rebuilt;
        kept.Rebuild(rebuilt);
        // Both sides go through Copy before they are compared, as the host is handed a copy and
        // not the rebuilt message itself.
        sip_msg handedFromCopy;
        handedFromCopy.Copy(copy);
        sip_msg handedFromRebuilt;
        handedFromRebuilt.Copy(rebuilt);
        std::string expected;
        std::string actual;
        ASSERT_EQ(0, handedFromCopy.Encode(expected));
        ASSERT_EQ(0, handedFromRebuilt.Encode(actual));
        EXPECT_EQ(expected, actual);
        // Equal text is not enough: an element the writer skips would not show there, so the
        // element counts are compared too. The addresses are members of the message outside its
        // element list and need their own checks.
        EXPECT_EQ(handedFromCopy.GetIEListSize(), handedFromRebuilt.GetIEListSize());
        EXPECT_EQ(handedFromCopy.m_srcAddr, handedFromRebuilt.m_srcAddr);
        EXPECT_EQ(handedFromCopy.m_srcPort, handedFromRebuilt.m_srcPort);
        EXPECT_EQ(handedFromCopy.m_dstAddr, handedFromRebuilt.m_dstAddr);
        EXPECT_EQ(handedFromCopy.m_dstPort, handedFromRebuilt.m_dstPort);
    }
    // Rebuilding from a request that was never kept empties the target. The BYE method put in
    // beforehand must be gone, which leaves a list size of 0.
    sip_dialog_request none;
    sip_msg rebuilt;
    rebuilt.PutIE(QZ_IE_SIP_REQUEST_LINE_METHOD, 0, "BYE");
    none.Rebuild(rebuilt);
    EXPECT_EQ(0, rebuilt.GetIEListSize());
}

}  // namespace
