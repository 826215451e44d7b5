// INVITE server transactions against a peer whose copies arrive late or
// out of order (RFC 3261 17.2.1, 17.2.3, 13.3.1.4): copies of the INVITE
// and of its ACK are absorbed for the transaction's whole life, an ACK
// confirms only the answer whose To tag it carries, and a 2xx without ACK
// is repeated for 64*T1 before the dialog is handed back for a BYE. Runs
// on the socketless stack with a moved clock; what the call control does
// with the events is tested with the calls.

#include <gtest/gtest.h>

#include "sipstack/sip_defs.h"
#include "sipstack/sip_dialog.h"
#include "stack_fixture.h"

namespace {

using namespace QZSIPAPI;
using qztest::HeaderOf;
using qztest::MakeRequest;
using qztest::MakeResponse;
using qztest::Request;
using qztest::SentDatagram;
using qztest::StackHarness;

std::string ToTagOf(const std::string& text) {
    const std::string to = HeaderOf(text, "To");
    const size_t tag = to.find(";tag=");
    return tag == std::string::npos ? std::string() : to.substr(tag + 5);
}

bool IsStatus(const std::string& text, int status) {
    return text.rfind("SIP/2.0 " + std::to_string(status), 0) == 0;
}

class SipTransactions : public ::testing::Test {
protected:
    static std::string Invite(const std::string& callId) {
        return Request("INVITE", callId, 1, "z9hG4bKinv", "peer-tag");
    }
    // The ACK of a failure answer keeps the INVITE's branch (RFC 3261
    // 17.1.1.3); the ACK of a 2xx has a branch of its own.
    static std::string FailureAck(const std::string& callId, const std::string& toTag) {
        return Request("ACK", callId, 1, "z9hG4bKinv", "peer-tag", toTag);
    }
    static std::string SuccessAck(const std::string& callId, const std::string& toTag) {
        return Request("ACK", callId, 1, "z9hG4bKack", "peer-tag", toTag);
    }

    // The peer's INVITE, taken as an event; answers its connection ID.
    uint32_t ReceiveInvite(const std::string& callId) {
        h.Receive(Invite(callId));
        QZSIPEvent event;
        EXPECT_TRUE(h.NextEvent(event));
        EXPECT_EQ(QZ_EVENT_SIP_REQUEST, event.code);
        invite = h.EventMessage();
        return event.connection_id;
    }

    // Answers the INVITE; the To tag the answer went out with.
    std::string Answer(uint32_t id, int status, const char* reason) {
        auto response = MakeResponse(*invite, status, reason);
        EXPECT_EQ(0, h.Stack().SendMessage(*response, nullptr, 0, id));
        const std::vector<SentDatagram> sent = h.TakeSent();
        EXPECT_EQ(1u, sent.size());
        return sent.empty() ? std::string() : ToTagOf(sent[0].text);
    }

    // Receives a text; the events it gives and what the stack sends.
    std::vector<QZSIPEvent> Deliver(const std::string& text) {
        h.Receive(text);
        return h.Drain();
    }

    StackHarness h;
    std::unique_ptr<sip_msg> invite;
};

// The sequence a loaded queue delivers: the INVITE is refused, acknowledged,
// and then a copy of the INVITE and a copy of its ACK arrive. No call is
// opened and nothing is confirmed, whichever way the exchange ended.
TEST_F(SipTransactions, LateCopiesOfAnEndedInviteOpenNoCall) {
    struct Case {
        const char* callId;
        int status;
        bool acknowledged;
        bool failureSentAgain;  // the refusal still owed its ACK
    };
    const Case cases[] = {
        {"refused-acked", 486, true, false},
        {"refused-never-acked", 486, false, true},
        {"accepted-then-bye", 200, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.callId);
        const uint32_t id = ReceiveInvite(c.callId);
        const std::string tag = Answer(id, c.status, c.status == 200 ? "OK" : "Busy Here");
        if (c.status == 200) {
            EXPECT_EQ(1u, Deliver(SuccessAck(c.callId, tag)).size());
            const std::vector<QZSIPEvent> bye =
                Deliver(Request("BYE", c.callId, 2, "z9hG4bKbye", "peer-tag", tag));
            ASSERT_EQ(1u, bye.size());
            auto ok = MakeResponse(*h.EventMessage(), 200, "OK");
            ASSERT_EQ(0, h.Stack().SendMessage(*ok, nullptr, 0, id));
        } else if (c.acknowledged) {
            EXPECT_EQ(1u, Deliver(FailureAck(c.callId, tag)).size());
        } else {
            const std::vector<QZSIPEvent> timeout = h.Advance(9);
            ASSERT_EQ(1u, timeout.size());
            EXPECT_EQ(QZ_EVENT_SIP_ERROR_INVITE_NO_FINAL_RESPONSE_FROM_REMOTE, timeout[0].code);
        }
        h.TakeSent();
        EXPECT_EQ(0u, h.Stack().GetDialogCount());

        EXPECT_TRUE(Deliver(Invite(c.callId)).empty());
        const std::vector<SentDatagram> again = h.TakeSent();
        ASSERT_EQ(c.failureSentAgain ? 1u : 0u, again.size());
        if (c.failureSentAgain) {
            EXPECT_TRUE(IsStatus(again[0].text, 486));
        }
        EXPECT_TRUE(Deliver(FailureAck(c.callId, tag)).empty());
        EXPECT_TRUE(Deliver(SuccessAck(c.callId, tag)).empty());
        EXPECT_EQ(0u, h.Stack().GetDialogCount());
    }
    // 64*T1 later the exchanges are forgotten.
    EXPECT_EQ(3u, h.Stack().GetEndedInviteCount());
    h.Advance(33);
    EXPECT_EQ(0u, h.Stack().GetEndedInviteCount());
}

// A peer that repeats a request while we answer it, or while our final
// answer is on the way (a BYE whose 200 crossed its resend, an OPTIONS
// outside any dialog), is served once: a copy before the answer is not
// taken again, a copy after it gets the same answer again for 64*T1 and
// opens nothing new (RFC 3261 17.2.2). A request that is no copy is taken.
TEST_F(SipTransactions, CopiesOfAnAnsweredRequestGetTheSameAnswerAgain) {
    // The call control answers to the address it read from the request, as
    // text; the stack finds it from the Via when none is given.
    std::string byes[2];
    for (int call = 0; call < 2; ++call) {
        const std::string callId = "call-" + std::to_string(call + 1);
        const uint32_t id = ReceiveInvite(callId);
        const std::string tag = Answer(id, 200, "OK");
        ASSERT_EQ(1u, Deliver(SuccessAck(callId, tag)).size());
        byes[call] = Request("BYE", callId, 2, "z9hG4bKbye", "peer-tag", tag);
    }
    const std::string options = Request("OPTIONS", "probe-1", 1, "z9hG4bKopt", "peer-tag");
    struct Case {
        const char* name;
        std::string request;
        int status;
        const char* destination;
    };
    const Case cases[] = {{"BYE in the call", byes[0], 200, nullptr},
                          {"BYE answered to a given address", byes[1], 200, "127.0.0.1"},
                          {"OPTIONS outside a call", options, 404, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<QZSIPEvent> taken = Deliver(c.request);
        ASSERT_EQ(1u, taken.size());
        // A copy before our answer is taken once.
        EXPECT_TRUE(Deliver(c.request).empty());
        EXPECT_TRUE(h.TakeSent().empty());
        auto answer = MakeResponse(*h.EventMessage(), c.status, "Answer");
        ASSERT_EQ(0, h.Stack().SendMessage(*answer, c.destination, c.destination ? 5060 : 0,
                                           taken[0].connection_id));
        const std::vector<SentDatagram> first = h.TakeSent();
        ASSERT_EQ(1u, first.size());
        EXPECT_TRUE(Deliver(c.request).empty());
        const std::vector<SentDatagram> again = h.TakeSent();
        ASSERT_EQ(1u, again.size());
        EXPECT_EQ(first[0].text, again[0].text);
    }
    EXPECT_EQ(0u, h.Stack().GetDialogCount());
    EXPECT_EQ(3u, h.Stack().GetAnsweredRequestCount());
    // The peer's next request is no copy.
    EXPECT_EQ(1u, Deliver(Request("OPTIONS", "probe-1", 2, "z9hG4bKopt2", "peer-tag")).size());
    h.Advance(33);
    EXPECT_EQ(0u, h.Stack().GetAnsweredRequestCount());
}

// While the INVITE is open its copies are not delivered again; the last
// answer goes out again instead (RFC 3261 17.2.1).
TEST_F(SipTransactions, RepeatedInviteGetsTheLastAnswerAgain) {
    const uint32_t id = ReceiveInvite("call-1");
    EXPECT_TRUE(Deliver(Invite("call-1")).empty());
    EXPECT_TRUE(h.TakeSent().empty());

    Answer(id, 180, "Ringing");
    EXPECT_TRUE(Deliver(Invite("call-1")).empty());
    std::vector<SentDatagram> sent = h.TakeSent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_TRUE(IsStatus(sent[0].text, 180));

    Answer(id, 200, "OK");
    EXPECT_TRUE(Deliver(Invite("call-1")).empty());
    sent = h.TakeSent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_TRUE(IsStatus(sent[0].text, 200));
    EXPECT_EQ(1u, h.Stack().GetDialogCount());
}

// An ACK whose To tag is not the one our answer carried, or that has none,
// acknowledges nothing: the 2xx keeps waiting and keeps being repeated.
TEST_F(SipTransactions, AckConfirmsOnlyWithTheAnswersToTag) {
    const uint32_t id = ReceiveInvite("call-1");
    const std::string tag = Answer(id, 200, "OK");
    ASSERT_FALSE(tag.empty());
    for (const std::string& wrong : {std::string("other-tag"), std::string()}) {
        SCOPED_TRACE("To tag '" + wrong + "'");
        EXPECT_TRUE(Deliver(SuccessAck("call-1", wrong)).empty());
        EXPECT_EQ(DLG_ESTABLISHING, h.Stack().FindDialog(id)->state);
    }
    h.Advance(3);
    const std::vector<SentDatagram> repeat = h.TakeSent();
    ASSERT_EQ(1u, repeat.size());
    EXPECT_TRUE(IsStatus(repeat[0].text, 200));

    const std::vector<QZSIPEvent> ack = Deliver(SuccessAck("call-1", tag));
    ASSERT_EQ(1u, ack.size());
    EXPECT_EQ(id, ack[0].connection_id);
    EXPECT_EQ(DLG_CONNECTED, h.Stack().FindDialog(id)->state);
}

// A 2xx without ACK is repeated for 64*T1; then the call is told (0x5708)
// and the dialog takes the BYE that ends the session (RFC 3261 13.3.1.4).
TEST_F(SipTransactions, SuccessWithoutAckIsRepeatedFor32SecondsThenTheDialogTakesABye) {
    const uint32_t id = ReceiveInvite("call-1");
    const std::string tag = Answer(id, 200, "OK");
    std::vector<int> repeatedAt;
    std::vector<QZSIPEvent> events;
    for (int second = 1; second <= 40 && events.empty(); ++second) {
        events = h.Advance(1);
        for (const SentDatagram& d : h.TakeSent()) {
            EXPECT_TRUE(IsStatus(d.text, 200));
            repeatedAt.push_back(second);
        }
        if (!events.empty()) {
            EXPECT_EQ(32, second);
        }
    }
    EXPECT_EQ((std::vector<int>{3, 6, 9, 12, 15, 18, 21, 24, 27, 30}), repeatedAt);
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(QZ_EVENT_SIP_ERROR_INVITE_NO_FINAL_RESPONSE_FROM_REMOTE, events[0].code);
    EXPECT_EQ(id, events[0].connection_id);
    ASSERT_NE(nullptr, h.Stack().FindDialog(id));
    EXPECT_EQ(DLG_CONNECTED, h.Stack().FindDialog(id)->state);

    ASSERT_EQ(0, h.Stack().SendMessage(*MakeRequest("BYE"), nullptr, 0, id));
    const std::vector<SentDatagram> bye = h.TakeSent();
    ASSERT_EQ(1u, bye.size());
    EXPECT_EQ(0u, bye[0].text.rfind("BYE ", 0));
    EXPECT_EQ(tag, HeaderOf(bye[0].text, "From").substr(HeaderOf(bye[0].text, "From").find(";tag=") + 5));
    EXPECT_EQ("peer-tag", ToTagOf(bye[0].text));
    EXPECT_EQ("call-1", HeaderOf(bye[0].text, "Call-ID"));
    // Unanswered, the BYE ends the dialog 7 s later.
    EXPECT_EQ(1u, h.Advance(7).size());
    EXPECT_EQ(0u, h.Stack().GetDialogCount());
}

}  // namespace
