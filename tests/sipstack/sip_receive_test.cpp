// Receive processing and the event queue of the SIP stack: what a received
// datagram becomes, where responses to it go, and how many calls junk
// costs. No sockets: datagrams are pushed onto the receive queue.

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "sipstack/sip_defs.h"
#include "sipstack/sip_message_hook.h"
#include "stack_fixture.h"

namespace {

using namespace QZSIPAPI;
using qztest::HeaderOf;
using qztest::Ip;
using qztest::MakeResponse;
using qztest::Request;
using qztest::StackHarness;

class SipReceive : public ::testing::Test {
protected:
    StackHarness h;
};

TEST_F(SipReceive, EmptyQueueAndSameSecondGiveNoEventAtOnce) {
    QZSIPEvent event;
    EXPECT_FALSE(h.NextEvent(event));
    EXPECT_EQ(0u, event.code);
}

// The first call of a new second runs the dialog check and answers "none";
// the event the check queued comes out of the next call.
TEST_F(SipReceive, TimeoutEventComesOutOnTheCallAfterTheCheck) {
    h.Receive(Request("OPTIONS", "o1", 1, "z9hG4bK1", "p"));
    ASSERT_EQ(1u, h.Drain().size());
    h.MoveClock(181);
    QZSIPEvent event;
    EXPECT_FALSE(h.NextEvent(event));
    ASSERT_TRUE(h.NextEvent(event));
    EXPECT_EQ(QZ_EVENT_SIP_ERROR_NO_RESPONSE_FROM_APP, event.code);
    EXPECT_TRUE(h.Queue().CurrentMessage().IsOptions());
    EXPECT_FALSE(h.NextEvent(event));
}

TEST_F(SipReceive, RequestWithoutViaIsDropped) {
    h.Receive("OPTIONS sip:a@192.0.2.1 SIP/2.0\r\nFrom: <sip:b@x.example>;tag=1\r\n"
              "To: <sip:a@192.0.2.1>\r\nCall-ID: novia\r\nCSeq: 1 OPTIONS\r\n"
              "Content-Length: 0\r\n\r\n");
    EXPECT_TRUE(h.Drain().empty());
    EXPECT_EQ(0u, h.Stack().GetDialogCount());
}

// A single-label host is a host (RFC 3261 25.1); the answer goes where the
// request came from (RFC 3581, 18.2.2 with received).
TEST_F(SipReceive, SingleLabelViaHostIsAnsweredAtTheSource) {
    h.Receive(Request("OPTIONS", "o1", 1, "z9hG4bK1", "p", "", "", "pc33:5060"));
    QZSIPEvent event;
    ASSERT_TRUE(h.NextEvent(event));
    const auto request = h.EventMessage();
    EXPECT_EQ("pc33:5060", request->IEValue(QZ_IE_SIP_VIA_ADDRESS, 0));
    EXPECT_EQ("received=192.0.2.10", request->IEValue(QZ_IE_SIP_VIA_RECEIVED, 0));
    ASSERT_EQ(0, h.Stack().SendMessage(*MakeResponse(*request, 200, "OK"), nullptr, 0,
                                       event.connection_id));
    const auto sent = h.TakeSent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(Ip("192.0.2.10"), sent[0].addr);
    EXPECT_EQ(5060, sent[0].port);
}

TEST_F(SipReceive, ViaWithoutAHostIsDroppedAndCounted) {
    h.Receive(Request("OPTIONS", "o1", 1, "z9hG4bK1", "p", "", "", "1.2.3:5060"));
    EXPECT_TRUE(h.Drain().empty());
    EXPECT_TRUE(h.TakeSent().empty());
    EXPECT_EQ(1u, h.Queue().MalformedCount());
}

struct MalformedCase {
    const char* name;
    std::string text;
    const char* reason;  // of the 400; nullptr: dropped without answer
};

class SipMalformed : public ::testing::TestWithParam<MalformedCase> {};

std::string Options(const std::string& extra, const std::string& length, const std::string& body,
                    const std::string& cseq = "CSeq: 1 OPTIONS\r\n") {
    return "OPTIONS sip:a@192.0.2.1 SIP/2.0\r\nVia: SIP/2.0/UDP 192.0.2.10:5070;branch=z9hG4bKm\r\n"
           "From: <sip:b@x.example>;tag=1\r\nTo: <sip:a@192.0.2.1>\r\nCall-ID: bad@x\r\n" +
           cseq + extra + "Content-Length: " + length + "\r\n\r\n" + body;
}

// RFC 3261 18.3: a Content-Length that is no decimal that fits, or that
// exceeds the datagram, makes the message malformed: a request gets a 400
// where its answer can be routed, anything else is dropped and counted.
TEST_P(SipMalformed, IsAnswered400OrDroppedAndCounted) {
    const MalformedCase& c = GetParam();
    StackHarness h;
    h.Receive(c.text);
    EXPECT_TRUE(h.Drain().empty()) << c.name;
    EXPECT_EQ(1u, h.Queue().MalformedCount()) << c.name;
    const auto sent = h.TakeSent();
    if (!c.reason) {
        EXPECT_TRUE(sent.empty()) << c.name;
        return;
    }
    ASSERT_EQ(1u, sent.size()) << c.name;
    EXPECT_EQ(0u, sent[0].text.rfind(std::string("SIP/2.0 400 ") + c.reason + "\r\n", 0))
        << sent[0].text;
    EXPECT_EQ(Ip("192.0.2.10"), sent[0].addr);
    EXPECT_EQ(5070, sent[0].port);
    EXPECT_NE(std::string::npos, HeaderOf(sent[0].text, "Via").find("branch=z9hG4bKm"));
    EXPECT_NE(std::string::npos, HeaderOf(sent[0].text, "To").find(";tag="));
    EXPECT_EQ(0u, h.Stack().GetDialogCount());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SipMalformed,
    ::testing::Values(
        MalformedCase{"2^64", Options("", "18446744073709551616", "x"), "Bad Content-Length"},
        MalformedCase{"minus one", Options("", "-1", ""), "Bad Content-Length"},
        MalformedCase{"exponent", Options("", "1e9", ""), "Bad Content-Length"},
        MalformedCase{"hex", Options("", "0x40", ""), "Bad Content-Length"},
        MalformedCase{"longer than the datagram", Options("", "40", "v=0\r\n"),
                      "Content-Length Exceeds Datagram"},
        MalformedCase{"CSeq without number", Options("", "0", "", "CSeq: OPTIONS\r\n"),
                      "Bad CSeq"},
        MalformedCase{"CSeq of another method", Options("", "0", "", "CSeq: 1 INVITE\r\n"),
                      "CSeq Method Mismatch"},
        MalformedCase{"ACK is never answered",
                      "ACK sip:a@192.0.2.1 SIP/2.0\r\nVia: SIP/2.0/UDP 192.0.2.10:5070;branch=z9hG4bKa"
                      "\r\nFrom: <sip:b@x>;tag=1\r\nTo: <sip:a@y>\r\nCall-ID: c\r\n"
                      "CSeq: 1 ACK\r\nContent-Length: 0x10\r\n\r\n",
                      nullptr},
        MalformedCase{"response", "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 192.0.2.1;branch=z9hG4bKr\r\n"
                                  "From: <sip:b@x>;tag=1\r\nTo: <sip:a@y>\r\nCall-ID: c\r\n"
                                  "CSeq: 1 OPTIONS\r\nContent-Length: 99\r\n\r\n",
                      nullptr}),
    [](const auto& info) {
        std::string name;
        for (char ch : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// RFC 3581: a bare rport gets the port the request came from, received
// the address, and the response goes there whatever the sent-by names.
TEST_F(SipReceive, BareRportIsFilledAndTheResponseGoesToTheSource) {
    h.Receive(Request("OPTIONS", "o1", 1, "z9hG4bK1", "p", "", "", "198.51.100.7:5999;rport"));
    QZSIPEvent event;
    ASSERT_TRUE(h.NextEvent(event));
    const auto request = h.EventMessage();
    EXPECT_EQ("rport=5070", request->IEValue(QZ_IE_SIP_VIA_PARAM, 0));
    EXPECT_EQ("received=192.0.2.10", request->IEValue(QZ_IE_SIP_VIA_RECEIVED, 0));
    ASSERT_EQ(0, h.Stack().SendMessage(*MakeResponse(*request, 200, "OK"), nullptr, 0,
                                       event.connection_id));
    const auto sent = h.TakeSent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(Ip("192.0.2.10"), sent[0].addr);
    EXPECT_EQ(5070, sent[0].port);
    const std::string via = HeaderOf(sent[0].text, "Via");
    EXPECT_NE(std::string::npos, via.find("rport=5070"));
    EXPECT_NE(std::string::npos, via.find("received=192.0.2.10"));
}

struct ViaCase {
    const char* via;
    const char* rport;     // stored afterwards ("" none)
    const char* received;  // stored afterwards ("" none)
    uint16_t responsePort;
};

class SipViaMarks : public ::testing::TestWithParam<ViaCase> {};

// Values a peer writes itself never steer a response (RFC 3261 18.2.1,
// 18.2.2): received is our own observation, rport our observed port.
TEST_P(SipViaMarks, ResponseGoesWhereTheRequestCameFrom) {
    const ViaCase& c = GetParam();
    StackHarness h;
    h.Receive(Request("OPTIONS", "o1", 1, "z9hG4bK1", "p", "", "", c.via));
    QZSIPEvent event;
    ASSERT_TRUE(h.NextEvent(event));
    const auto request = h.EventMessage();
    EXPECT_EQ(c.rport, request->IEValue(QZ_IE_SIP_VIA_PARAM, 0));
    EXPECT_EQ(c.received, request->IEValue(QZ_IE_SIP_VIA_RECEIVED, 0));
    ASSERT_EQ(0, h.Stack().SendMessage(*MakeResponse(*request, 200, "OK"), nullptr, 0,
                                       event.connection_id));
    const auto sent = h.TakeSent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(Ip("192.0.2.10"), sent[0].addr);
    EXPECT_EQ(c.responsePort, sent[0].port);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SipViaMarks,
    ::testing::Values(
        ViaCase{"192.0.2.10:5070", "", "", 5070},
        ViaCase{"192.0.2.10", "", "", 5060},
        ViaCase{"192.0.2.10:5071", "", "", 5071},
        ViaCase{"peer.example.com:5072", "", "received=192.0.2.10", 5072},
        ViaCase{"192.0.2.10:5070;received=203.0.113.9", "", "", 5070},
        ViaCase{"203.0.113.9:5080;received=203.0.113.9;rport=9999", "rport=5070",
                "received=192.0.2.10", 5070}));

TEST_F(SipReceive, TwoMessagesInOneDatagramGiveTwoEventsOnePerCall) {
    h.Receive(Request("OPTIONS", "o1", 1, "z9hG4bK1", "p") +
              Request("OPTIONS", "o2", 1, "z9hG4bK2", "p"));
    QZSIPEvent first;
    QZSIPEvent second;
    ASSERT_TRUE(h.NextEvent(first));
    ASSERT_TRUE(h.NextEvent(second));
    EXPECT_NE(first.connection_id, second.connection_id);
    EXPECT_EQ("o2", h.Queue().CurrentMessage().IEValue(QZ_IE_SIP_CALLID));
}

TEST_F(SipReceive, EventCarriesStackHandleApplicationValueAndMethodType) {
    h.Receive(Request("INVITE", "i1", 1, "z9hG4bK1", "p"));
    QZSIPEvent event;
    ASSERT_TRUE(h.NextEvent(event));
    EXPECT_EQ(&h.Stack(), event.stack);
    EXPECT_EQ(&h, event.app_value);
    EXPECT_EQ(QZ_SIP_METHOD_INVITE, event.type >> 24);
}

// Junk, texts that are not SIP and responses that match nothing are
// consumed in batches within one call, so they cannot starve real
// traffic of calls.
TEST_F(SipReceive, RefusedDatagramsAreConsumedInBoundedBatchesPerCall) {
    const int junk = 2 * CSIPProcessThread::kMaxRefusedPerCall + 10;
    for (int i = 0; i < junk; ++i) {
        if (i % 3 == 0) h.Receive("junk junk junk");
        else if (i % 3 == 1) h.Receive(std::string(40, '\0'));
        else h.Receive("SIP/2.0 200 OK\r\nCall-ID: nobody\r\nCSeq: 1 INVITE\r\n\r\n");
    }
    h.Receive(Request("INVITE", "real", 1, "z9hG4bKreal", "p"));
    QZSIPEvent event;
    EXPECT_FALSE(h.NextEvent(event));
    EXPECT_FALSE(h.NextEvent(event));
    EXPECT_TRUE(h.NextEvent(event));
    EXPECT_EQ("real", h.Queue().CurrentMessage().IEValue(QZ_IE_SIP_CALLID));
}

TEST_F(SipReceive, TenThousandJunkDatagramsDelayARealRequestOnlyByFortyCalls) {
    for (int i = 0; i < 10000; ++i) h.Receive("\x01\x02 not sip " + std::to_string(i));
    h.Receive(Request("INVITE", "real", 1, "z9hG4bKreal", "p"));
    QZSIPEvent event;
    int calls = 1;
    while (!h.NextEvent(event) && calls < 1000) ++calls;
    EXPECT_EQ(QZ_EVENT_SIP_REQUEST, event.code);
    EXPECT_LE(calls, 10001 / CSIPProcessThread::kMaxRefusedPerCall + 1);
}

std::vector<int> g_hooked;
void Hooked(int direction, const char*, uint16_t, const char*, uint16_t, const char*, int length) {
    g_hooked.push_back(direction == QZ_SIP_HOOK_SENT ? -length : length);
}

// Texts of 5 to 2047 bytes, received and sent, go to the environment.
TEST_F(SipReceive, MessageHookOffersTextsUpTo2047Bytes) {
    g_hooked.clear();
    SetSipMessageSink(Hooked);
    h.Stack().SetMessageHook(true);
    // A text of `size` bytes: the OPTIONS with a padding header.
    const auto padded = [](size_t size) {
        std::string text = Request("OPTIONS", "h" + std::to_string(size), 1, "z9hG4bKh", "p");
        const std::string pad = "X-Pad: ";
        const size_t at = text.find("Content-Length");
        text.insert(at, pad + std::string(size - text.size() - pad.size() - 2, 'a') + "\r\n");
        return text;
    };
    ASSERT_EQ(2047u, padded(2047).size());
    h.Receive(padded(2047));
    h.Receive(padded(2048));
    h.Drain();
    ASSERT_EQ(0, h.Stack().SendRawText("ping!", 5, "192.0.2.10", 5070));
    const std::string big(2048, 'x');
    ASSERT_EQ(0, h.Stack().SendRawText(big.data(), 2048, "192.0.2.10", 5070));
    SetSipMessageSink(nullptr);
    EXPECT_EQ((std::vector<int>{2047, -5}), g_hooked);
    EXPECT_EQ(2u, h.TakeSent().size());
}

}  // namespace
