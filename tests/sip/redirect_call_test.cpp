// Redirect of an offered call on a running engine: the 3xx final answer
// with its Contact, the codes a redirect may carry, and the targets that
// cannot stand in a Contact (refused before anything is sent).
#include <gtest/gtest.h>

#include "incoming_engine.h"
#include "sip/CQZSIPAPICC.h"
#include "support/LoopbackPeer.h"
#include "telephony/qz_call_status.h"

namespace qztest {
namespace {

using namespace QZSIPAPI;

// Redirects an offered call and checks both the wire and the channel. Ringing sends the INVITE,
// waits for the 180 and hands back channel 0, or null if a step fails, and each test starts from
// there. An accepted redirect returns 1, sends the 3xx and needs the peer's ACK before the channel
// is idle; a refused one returns 0 and leaves the call as it was.
CQZSIPAPICC* Ringing(IncomingEngine& engine) {
    if (!engine.Started() || !engine.Send(engine.Invite("0")) || !engine.NextStatus(180)) {
        return nullptr;
    }
    CQZSIPAPICC* call = engine.Call(0);
    // The 180 on the wire does not prove that the channel has its new state yet, so the state is
    // polled.
    return WaitUntil([&] { return call->GetSIPState() == QZ_SIPCC_RINGING_SENT; }) ? call
                                                                                    : nullptr;
}

// Both tables use this row; the refused cases leave line and contact null and their loop does not
// read them.
struct RedirectCase {
    const char* target;
    const char* code;
    const char* text;
    const char* line;     // expected status line, or null when refused
    const char* contact;  // expected Contact
};

TEST(RedirectCall, AnOfferedCallGetsTheThreeXxWithItsContact) {
    const RedirectCase cases[] = {
        {"carol@127.0.0.1:5064", "302", "Moved Temporarily", "SIP/2.0 302 Moved Temporarily",
         "<sip:carol@127.0.0.1:5064>"},
        {"sip:carol@example.com", "301", "Moved Permanently", "SIP/2.0 301 Moved Permanently",
         "<sip:carol@example.com>"},
        {"<sips:bob@example.com;transport=tls>", "300", "Multiple Choices",
         "SIP/2.0 300 Multiple Choices", "<sips:bob@example.com;transport=tls>"},
        {"sip:carol@example.com", "399", "", "SIP/2.0 399 Moved Temporarily",
         "<sip:carol@example.com>"},
    };
    for (const RedirectCase& c : cases) {
        SCOPED_TRACE(c.target);
        // An accepted redirect ends the call, so each row needs a new engine.
        IncomingEngine engine;
        CQZSIPAPICC* call = Ringing(engine);
        ASSERT_NE(call, nullptr);
        ASSERT_EQ(call->RedirectCall(c.target, c.code, c.text), 1);
        const auto moved = engine.NextStatus(std::atoi(c.code));
        ASSERT_TRUE(moved);
        EXPECT_EQ(moved->StartLine(), c.line);
        EXPECT_EQ(moved->Header("Contact"), c.contact);
        EXPECT_EQ(moved->text.find("m=audio"), std::string::npos) << "a redirect has no SDP";
        EXPECT_EQ(call->GetSIPState(), QZ_SIPCC_FINAL_SENT);
        // The ACK is built with the To tag of this answer, so the tag must be learned first.
        engine.LearnToTag(*moved);
        ASSERT_TRUE(engine.Send(engine.Ack()));
        EXPECT_TRUE(WaitUntil([&] { return call->GetStatus() == QZAPI::QZ_CALL_IDLE; }));
    }
}

TEST(RedirectCall, CodesOutsideThreeXxAndUnsafeTargetsAreRefusedAndTheCallStaysOffered) {
    // A line break in the target or the text would start a header of its own, and a stray angle
    // bracket would end the Contact address early or leave it open.
    const RedirectCase cases[] = {
        {"carol@example.com", "200", "OK", nullptr, nullptr},
        {"carol@example.com", "180", "Ringing", nullptr, nullptr},
        {"carol@example.com", "486", "Busy Here", nullptr, nullptr},
        {"carol@example.com", "400", "Bad", nullptr, nullptr},
        {"carol@example.com", "30x", "Moved", nullptr, nullptr},
        {"carol@example.com", "", "Moved", nullptr, nullptr},
        {"", "302", "Moved", nullptr, nullptr},
        {"carol@example.com\r\nX-Evil: 1", "302", "Moved", nullptr, nullptr},
        {"carol@example.com", "302", "Moved\r\nX-Evil: 1", nullptr, nullptr},
        {"<sip:carol@example.com", "302", "Moved", nullptr, nullptr},
        {"carol@example.com>;x", "302", "Moved", nullptr, nullptr},
    };
    IncomingEngine engine;
    CQZSIPAPICC* call = Ringing(engine);
    ASSERT_NE(call, nullptr);
    for (const RedirectCase& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.target);
        EXPECT_EQ(call->RedirectCall(c.target, c.code, c.text), 0);
    }
    // One engine serves all the rows, so this silence and the two states below cover every refusal
    // at once. The 200 is a waiting time, not a status.
    EXPECT_FALSE(engine.Next(200)) << "nothing is sent for a refused redirect";
    EXPECT_EQ(call->GetSIPState(), QZ_SIPCC_RINGING_SENT);
    EXPECT_EQ(call->GetStatus(), QZAPI::QZ_CALL_OFFERED);
}

TEST(RedirectCall, OnlyAnOfferedCallCanBeRedirected) {
    IncomingEngine engine;
    CQZSIPAPICC* call = Ringing(engine);
    ASSERT_NE(call, nullptr);
    ASSERT_EQ(call->Answer(), 1);
    ASSERT_TRUE(engine.NextStatus(200));
    // Target and code are both acceptable here, so the refusal comes from the call's state alone.
    // The 200 answer was read above and cannot be mistaken for a redirect.
    EXPECT_EQ(call->RedirectCall("carol@example.com", "302", "Moved"), 0);
    EXPECT_FALSE(engine.Next(200));
}

} // namespace
} // namespace qztest
