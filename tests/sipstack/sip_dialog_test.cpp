// Dialog filing, completion of outgoing messages, repeats and timeouts of
// the SIP stack, on a stack without sockets and with a clock the test
// moves. What goes out is read from the send queue as text.

#include <gtest/gtest.h>

#include "sipstack/sip_defs.h"
#include "sipstack/sip_dialog.h"
#include "stack_fixture.h"

namespace {

using namespace QZSIPAPI;
using qztest::HeaderOf;
using qztest::Ip;
using qztest::MakeRequest;
using qztest::MakeResponse;
using qztest::Request;
using qztest::ResponseTo;
using qztest::SentDatagram;
using qztest::StackHarness;

// Returns what follows ";tag=" up to the end of the header, so "<sip:b@h>;tag=ab" gives "ab". A
// parameter after the tag would be returned with it. Without a tag the result is empty, which the
// tests use to tell whether the stack added one.
std::string ToTagOf(const std::string& text) {
    const std::string to = HeaderOf(text, "To");
    const size_t tag = to.find(";tag=");
    return tag == std::string::npos ? std::string() : to.substr(tag + 5);
}

// prefix + i, built by appending (g++ 12 at -O3 warns falsely on
// "literal" + std::string).
std::string Numbered(const char* prefix, size_t i) {
    std::string text(prefix);
    text.append(std::to_string(i));
    return text;
}

uint32_t CSeqNumberOf(const std::string& text) {
    // std::stoul stops at the first character that is not a digit, so "1001 INVITE" gives 1001. A
    // value with no leading number throws and fails the test.
    return static_cast<uint32_t>(std::stoul(HeaderOf(text, "CSeq")));
}

// Each test gets a new harness and so a new stack with no dialogs, which is why tests can expect
// the first received request to get connection ID 1. The usual round is to receive a text, take
// its event, answer it, and read the send queue with TakeSent, which also empties it for the next
// check.
class SipDialogs : public ::testing::Test {
protected:
    // The peer's INVITE, taken as an event; answers its connection ID.
    uint32_t ReceiveInvite(const std::string& callId = "call-1", const std::string& branch = "z9hG4bKinv") {
        h.Receive(Request("INVITE", callId, 1, branch, "peer-tag"));
        QZSIPEvent event;
        EXPECT_TRUE(h.NextEvent(event));
        EXPECT_EQ(QZ_EVENT_SIP_REQUEST, event.code);
        // The message is kept in the fixture because answers are built from it later, after other
        // events have been taken.
        invite = h.EventMessage();
        return event.connection_id;
    }

    // Gives back the result of SendMessage: 0 when the stack took the answer, -1 when it refused
    // to send it in the dialog's present state.
    int Answer(const sip_msg& request, uint32_t id, int status, const char* reason) {
        auto response = MakeResponse(request, status, reason);
        return h.Stack().SendMessage(*response, nullptr, 0, id);
    }

    // One received message taken as an event.
    QZSIPEvent Take(const std::string& text) {
        // Takes just one event. A text that is expected to produce none must go through Receive
        // and Drain instead, as this helper fails when no event comes.
        h.Receive(text);
        QZSIPEvent event;
        EXPECT_TRUE(h.NextEvent(event)) << text;
        return event;
    }

    StackHarness h;
    std::unique_ptr<sip_msg> invite;
};

TEST_F(SipDialogs, IncomingCallRingsConnectsAndEndsWithBye) {
    const uint32_t id = ReceiveInvite();
    EXPECT_EQ(1u, id);
    ASSERT_EQ(0, Answer(*invite, id, 180, "Ringing"));
    ASSERT_EQ(0, Answer(*invite, id, 200, "OK"));
    const std::vector<SentDatagram> sent = h.TakeSent();
    ASSERT_EQ(2u, sent.size());
    // The INVITE was made without a To tag, so this one was added on the way out. The 200 must
    // repeat it, and the peer's ACK and BYE below use it to address the same dialog.
    const std::string tag = ToTagOf(sent[0].text);
    EXPECT_FALSE(tag.empty());
    EXPECT_EQ(tag, ToTagOf(sent[1].text));
    for (const SentDatagram& d : sent) {
        EXPECT_EQ("1 INVITE", HeaderOf(d.text, "CSeq"));
        EXPECT_EQ("call-1", HeaderOf(d.text, "Call-ID"));
        EXPECT_NE(std::string::npos, HeaderOf(d.text, "Via").find("branch=z9hG4bKinv"));
        EXPECT_NE(std::string::npos, HeaderOf(d.text, "From").find("tag=peer-tag"));
        EXPECT_EQ(Ip(StackHarness::kPeer), d.addr);
        EXPECT_EQ(StackHarness::kPeerPort, d.port);
    }

    // This ACK has a branch of its own, yet it has to land in the INVITE's dialog and move it to
    // connected.
    EXPECT_EQ(id, Take(Request("ACK", "call-1", 1, "z9hG4bKack", "peer-tag", tag)).connection_id);
    ASSERT_NE(nullptr, h.Stack().FindDialog(id));
    EXPECT_EQ(DLG_CONNECTED, h.Stack().FindDialog(id)->state);

    EXPECT_EQ(id, Take(Request("BYE", "call-1", 2, "z9hG4bKbye", "peer-tag", tag)).connection_id);
    ASSERT_EQ(0, Answer(*h.EventMessage(), id, 200, "OK"));
    const std::vector<SentDatagram> byeAnswer = h.TakeSent();
    ASSERT_EQ(1u, byeAnswer.size());
    EXPECT_EQ("2 BYE", HeaderOf(byeAnswer[0].text, "CSeq"));
    // Answering the BYE ends the dialog at once, without the clock moving.
    EXPECT_EQ(0u, h.Stack().GetDialogCount());
}

// After a CANCEL the INVITE still gets its own final response: the 487
// carries the INVITE's CSeq and is the one repeated; the 200 answers the
// CANCEL.
TEST_F(SipDialogs, CancelledInviteGets487WithInviteCSeqAnd200WithCancelCSeq) {
    const uint32_t id = ReceiveInvite();
    ASSERT_EQ(0, Answer(*invite, id, 180, "Ringing"));
    const std::string tag = ToTagOf(h.TakeSent().at(0).text);

    // The CANCEL repeats the branch and CSeq number of the INVITE and has no To tag. It must join
    // the INVITE's dialog and not open a second one.
    const QZSIPEvent cancelEvent =
        Take(Request("CANCEL", "call-1", 1, "z9hG4bKinv", "peer-tag"));
    EXPECT_EQ(id, cancelEvent.connection_id);
    const auto cancel = h.EventMessage();
    // Both answers are built from the CANCEL, so the stack itself has to give the 487 the INVITE's
    // CSeq and tag. Were the CSeq taken over from the message passed in, the first check below
    // would read "1 CANCEL".
    ASSERT_EQ(0, Answer(*cancel, id, 487, "Request Terminated"));
    ASSERT_EQ(0, Answer(*cancel, id, 200, "OK"));
    std::vector<SentDatagram> sent = h.TakeSent();
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ("1 INVITE", HeaderOf(sent[0].text, "CSeq"));
    EXPECT_EQ("1 CANCEL", HeaderOf(sent[1].text, "CSeq"));
    EXPECT_EQ(tag, ToTagOf(sent[0].text));

    // The 200 was the last message sent, yet after three seconds only the 487 is repeated, as it
    // is the one still waiting for an ACK. A result of 0 from rfind with start position 0 means
    // the text begins with that status line.
    h.Advance(3);
    sent = h.TakeSent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(0u, sent[0].text.rfind("SIP/2.0 487", 0));

    // The ACK to a failure response reuses the INVITE's branch, unlike the ACK to a 200. It ends
    // the dialog, so nothing is repeated after it.
    Take(Request("ACK", "call-1", 1, "z9hG4bKinv", "peer-tag", tag));
    EXPECT_EQ(0u, h.Stack().GetDialogCount());
}

TEST_F(SipDialogs, OutgoingInviteNumbersItsCSeqAndItsAckAndByeFollow) {
    // The caller draws the connection ID first and passes it to SendMessage, which opens the
    // dialog under it. The answers then come back as events with that ID.
    const uint32_t id = h.Stack().NewConnectionID();
    ASSERT_EQ(0, h.Stack().SendMessage(*MakeRequest("INVITE"), nullptr, 0, id));
    const SentDatagram inviteSent = h.TakeSent().at(0);
    const uint32_t cseq = CSeqNumberOf(inviteSent.text);
    // The stack picks the first CSeq number itself within this range, so the test reads it from
    // the sent text and derives the later ones from it.
    EXPECT_GE(cseq, 1001u);
    EXPECT_LE(cseq, 9001u);
    EXPECT_NE(std::string::npos, HeaderOf(inviteSent.text, "From").find(";tag="));
    EXPECT_FALSE(HeaderOf(inviteSent.text, "Call-ID").empty());
    EXPECT_NE(std::string::npos, HeaderOf(inviteSent.text, "Via").find("branch=z9hG4bK"));
    EXPECT_EQ(Ip("192.0.2.10"), inviteSent.addr);
    EXPECT_EQ(5070, inviteSent.port);

    const QZSIPEvent ok = Take(ResponseTo(inviteSent.text, 200, "OK", "far-tag"));
    EXPECT_EQ(QZ_EVENT_SIP_RESPONSE, ok.code);
    EXPECT_EQ(id, ok.connection_id);

    // The ACK keeps the INVITE's number while the BYE takes the next: with an INVITE at 1001 they
    // read "1001 ACK" and "1002 BYE". The ACK must also carry the tag learned from the 200.
    ASSERT_EQ(0, h.Stack().SendMessage(*MakeRequest("ACK"), nullptr, 0, id));
    const std::string ack = h.TakeSent().at(0).text;
    EXPECT_EQ(std::to_string(cseq) + " ACK", HeaderOf(ack, "CSeq"));
    EXPECT_EQ("far-tag", ToTagOf(ack));
    EXPECT_EQ(DLG_CONNECTED, h.Stack().FindDialog(id)->state);

    ASSERT_EQ(0, h.Stack().SendMessage(*MakeRequest("BYE"), nullptr, 0, id));
    const std::string bye = h.TakeSent().at(0).text;
    EXPECT_EQ(std::to_string(cseq + 1) + " BYE", HeaderOf(bye, "CSeq"));
    EXPECT_EQ(HeaderOf(inviteSent.text, "Call-ID"), HeaderOf(bye, "Call-ID"));
    // For a BYE we sent, the dialog stays until the peer's answer arrives.
    Take(ResponseTo(bye, 200, "OK", "far-tag"));
    EXPECT_EQ(0u, h.Stack().GetDialogCount());
}

TEST_F(SipDialogs, UnansweredInviteIsRepeatedAtThreeAndSixSecondsAndTimesOutAtSeven) {
    const uint32_t id = h.Stack().NewConnectionID();
    ASSERT_EQ(0, h.Stack().SendMessage(*MakeRequest("INVITE"), nullptr, 0, id));
    const std::string first = h.TakeSent().at(0).text;
    // The clock goes 2, 3, 5, 6, 7 seconds. Nothing is sent at 2 and 5, a repeat goes out at 3 and
    // at 6, and 7 brings the timeout event. Checking the second before each repeat shows that it
    // is not early.
    h.Advance(2);
    EXPECT_TRUE(h.TakeSent().empty());
    h.Advance(1);
    std::vector<SentDatagram> sent = h.TakeSent();
    ASSERT_EQ(1u, sent.size());
    // A repeat must be the same text byte for byte. A new branch or CSeq number would make it a
    // different request to the peer.
    EXPECT_EQ(first, sent[0].text);
    h.Advance(2);
    EXPECT_TRUE(h.TakeSent().empty());
    h.Advance(1);
    EXPECT_EQ(1u, h.TakeSent().size());
    const std::vector<QZSIPEvent> events = h.Advance(1);
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(QZ_EVENT_SIP_ERROR_NO_RESPONSE_FROM_REMOTE, events[0].code);
    EXPECT_EQ(id, events[0].connection_id);
    // The timeout event hands back the INVITE that got no answer, although the dialog is already
    // deleted by then.
    EXPECT_TRUE(h.Queue().CurrentMessage().IsInvite());
    EXPECT_EQ(0u, h.Stack().GetDialogCount());
}

TEST_F(SipDialogs, InviteAnsweredOnlyByTryingWaitsFor181Seconds) {
    const uint32_t id = h.Stack().NewConnectionID();
    ASSERT_EQ(0, h.Stack().SendMessage(*MakeRequest("INVITE"), nullptr, 0, id));
    Take(ResponseTo(h.TakeSent().at(0).text, 100, "Trying", ""));
    // A 100 stops the repeats and replaces the seven second limit with a longer one: nothing is
    // sent or reported for 180 seconds, and the event comes with the next.
    EXPECT_TRUE(h.Advance(180).empty());
    EXPECT_TRUE(h.TakeSent().empty());
    const std::vector<QZSIPEvent> events = h.Advance(1);
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(QZ_EVENT_SIP_ERROR_NO_RESPONSE_FROM_REMOTE, events[0].code);
}

TEST_F(SipDialogs, UnacknowledgedFailureIsRepeatedEveryThreeSecondsUntilNine) {
    const uint32_t id = ReceiveInvite();
    ASSERT_EQ(0, Answer(*invite, id, 486, "Busy Here"));
    EXPECT_EQ(1u, h.TakeSent().size());
    int repeats = 0;
    std::vector<QZSIPEvent> events;
    // The loop ends with the first event, at second 9 at the latest. Two repeats counted, at 3 and
    // 6, mean that the event did not come before second 6.
    for (int second = 1; second <= 9 && events.empty(); ++second) {
        events = h.Advance(1);
        const auto sent = h.TakeSent();
        if (!sent.empty()) {
            ++repeats;
            EXPECT_TRUE(second == 3 || second == 6) << second;
            EXPECT_EQ(0u, sent[0].text.rfind("SIP/2.0 486", 0));
        }
    }
    EXPECT_EQ(2, repeats);
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(QZ_EVENT_SIP_ERROR_INVITE_NO_FINAL_RESPONSE_FROM_REMOTE, events[0].code);
    EXPECT_EQ(0u, h.Stack().GetDialogCount());
}

TEST_F(SipDialogs, StrayByeOpensADialogAndTimesOutUnanswered) {
    // The tags belong to no known dialog, yet the BYE is still handed to the application in a new
    // one. The application never answers, so the event after 181 seconds names the application and
    // not the remote side.
    const QZSIPEvent bye = Take(Request("BYE", "stray", 5, "z9hG4bKs", "t1", "t2"));
    EXPECT_EQ(1u, bye.connection_id);
    EXPECT_EQ(1u, h.Stack().GetDialogCount());
    EXPECT_TRUE(h.Advance(180).empty());
    const std::vector<QZSIPEvent> events = h.Advance(1);
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(QZ_EVENT_SIP_ERROR_NO_RESPONSE_FROM_APP, events[0].code);
}

// An ACK can acknowledge only what the stack knows of (RFC 3261 17.2.3).
TEST_F(SipDialogs, StrayAckIsDroppedWithoutADialog) {
    h.Receive(Request("ACK", "stray", 1, "z9hG4bKs", "t1", "t2"));
    EXPECT_TRUE(h.Drain().empty());
    EXPECT_EQ(0u, h.Stack().GetDialogCount());
}

TEST_F(SipDialogs, SecondTryingIsNotSent) {
    const uint32_t id = ReceiveInvite();
    EXPECT_EQ(0, Answer(*invite, id, 100, "Trying"));
    // The repeated 100 is accepted with 0 but not sent, so a caller cannot tell from the result
    // that nothing went out.
    EXPECT_EQ(0, Answer(*invite, id, 100, "Trying"));
    EXPECT_EQ(1u, h.TakeSent().size());
}

TEST_F(SipDialogs, CancelIsRefusedBeforeAnyProvisionalResponse) {
    const uint32_t id = h.Stack().NewConnectionID();
    ASSERT_EQ(0, h.Stack().SendMessage(*MakeRequest("INVITE"), nullptr, 0, id));
    const std::string inviteText = h.TakeSent().at(0).text;
    const uint32_t cancelId = h.Stack().NewConnectionID();
    // The refusal must leave the dialog as it was: the same CANCEL with the same new ID succeeds
    // once a 180 has come.
    EXPECT_EQ(-1, h.Stack().SendCancel(*MakeRequest("CANCEL"), nullptr, 0, cancelId, id));

    Take(ResponseTo(inviteText, 180, "Ringing", "far-tag"));
    ASSERT_EQ(0, h.Stack().SendCancel(*MakeRequest("CANCEL"), nullptr, 0, cancelId, id));
    const std::string cancel = h.TakeSent().at(0).text;
    // The CANCEL must have the INVITE's CSeq number, Via with its branch, and Call-ID, because the
    // peer finds the request to cancel by them.
    EXPECT_EQ(std::to_string(CSeqNumberOf(inviteText)) + " CANCEL", HeaderOf(cancel, "CSeq"));
    EXPECT_EQ(HeaderOf(inviteText, "Via"), HeaderOf(cancel, "Via"));
    EXPECT_EQ(HeaderOf(inviteText, "Call-ID"), HeaderOf(cancel, "Call-ID"));
    // Every later answer of the exchange carries the new ID.
    EXPECT_EQ(cancelId, Take(ResponseTo(cancel, 200, "OK", "far-tag")).connection_id);
    EXPECT_EQ(cancelId, Take(ResponseTo(inviteText, 487, "Request Terminated", "far-tag")).connection_id);
}

// Each side may send only its part of an exchange that is not yet set up.
TEST_F(SipDialogs, ExchangeNotYetEstablishedRefusesTheWrongSidesMessages) {
    const uint32_t own = h.Stack().NewConnectionID();
    ASSERT_EQ(0, h.Stack().SendMessage(*MakeRequest("INVITE"), nullptr, 0, own));
    const std::string inviteText = h.TakeSent().at(0).text;
    Take(ResponseTo(inviteText, 180, "Ringing", "far"));
    // We sent this INVITE, so a final answer to it is not ours to give. The refusal has to come
    // from the dialog's direction, since the message itself is a well formed 200.
    EXPECT_EQ(-1, Answer(*h.EventMessage(), own, 200, "OK"));

    const uint32_t theirs = ReceiveInvite("call-2", "z9hG4bKtheirs");
    EXPECT_EQ(-1, h.Stack().SendMessage(*MakeRequest("INFO"), nullptr, 0, theirs));
    // TakeSent emptied the queue after the INVITE, so an empty queue here shows that neither
    // refused message got into it.
    EXPECT_TRUE(h.TakeSent().empty());
}

TEST_F(SipDialogs, LateInviteCopyAfterTheAckStartsNoSecondCall) {
    const uint32_t id = ReceiveInvite();
    ASSERT_EQ(0, Answer(*invite, id, 200, "OK"));
    const std::string tag = ToTagOf(h.TakeSent().at(0).text);
    Take(Request("ACK", "call-1", 1, "z9hG4bKack", "peer-tag", tag));
    // Same branch, CSeq and tags as the first INVITE, as when the network delivers a duplicate
    // late. The dialog is connected by now and must still recognise it: no event and still one
    // dialog.
    h.Receive(Request("INVITE", "call-1", 1, "z9hG4bKinv", "peer-tag"));
    EXPECT_TRUE(h.Drain().empty());
    EXPECT_EQ(1u, h.Stack().GetDialogCount());
}

TEST_F(SipDialogs, StackDeletesItsDialogsWhenClosed) {
    // A harness of its own, so that it can be destroyed inside the test while its 20 dialogs are
    // still open.
    auto harness = std::make_unique<StackHarness>();
    for (size_t i = 0; i < 20; ++i)
        harness->Receive(Request("INVITE", Numbered("c", i), 1, Numbered("z9hG4bK", i), "p"));
    harness->Drain();
    EXPECT_EQ(20u, harness->Stack().GetDialogCount());
    harness.reset();  // the leak checker sees anything left behind
}

TEST_F(SipDialogs, PeersCannotOpenMoreThanTheDialogLimit) {
    // The loop runs to the limit inclusive, so one request more than allowed arrives, each with
    // its own Call-ID. The last one must produce neither an event nor a dialog.
    for (size_t i = 0; i <= sip_group::kMaxPeerDialogs; ++i)
        h.Receive(Request("OPTIONS", Numbered("o", i), 1, Numbered("z9hG4bK", i), "p"));
    EXPECT_EQ(sip_group::kMaxPeerDialogs, h.Drain().size());
    EXPECT_EQ(sip_group::kMaxPeerDialogs, h.Stack().GetDialogCount());
}

}  // namespace
