// The RTP port a call offers is ours from the offer on: bound when the call
// chooses it, held while the offer waits for its answer, and the very
// sockets the call's session then runs on, so no other program can take it
// in between; a call that ends without a session lets it go. At the end of
// a call the session still says BYE over RTCP and lets the port go.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "incoming_engine.h"
#include "sip/CQZSIPAPICC.h"
#include "support/wait_until.h"
#include "telephony/qz_call_status.h"

namespace qztest {
namespace {

using namespace QZSIPAPI;
using Settings = std::vector<std::pair<std::string, std::string>>;

int OfferedPort(const SipReply& reply) {
    const size_t media = reply.text.find("m=audio ");
    return media == std::string::npos ? 0 : std::atoi(reply.text.c_str() + media + 8);
}

// Whether another program could take the port now.
bool IsFree(int port) { return UdpProbe(static_cast<uint16_t>(port)).IsOpen(); }
bool EitherIsFree(int port) { return IsFree(port) || IsFree(port + 1); }
bool BothAreFree(int port) { return IsFree(port) && IsFree(port + 1); }

// An RTCP compound with a BYE in it (RFC 3550 section 6.6).
bool HasRtcpBye(const Datagram& d) {
    size_t at = 0;
    while (at + 4 <= d.bytes.size()) {
        if (d.bytes[at + 1] == 203) return true;
        at += (size_t{d.bytes[at + 2]} << 8 | d.bytes[at + 3]) * 4 + 4;
    }
    return false;
}

class OfferedRTPPort : public ::testing::Test {
  protected:
    IncomingEngine engine{Settings{{"qzsrv.sip.callcontrol.auto.answercall", "1"}}};

    // An INVITE without SDP: our 200 carries the offer, its port held
    // until the ACK brings the answer.
    int OfferIn200() {
        if (!engine.Started() || !engine.Send(engine.Invite(""))) return 0;
        const auto ok = engine.NextStatus(200);
        if (!ok) return 0;
        engine.LearnToTag(*ok);
        return OfferedPort(*ok);
    }
};

TEST_F(OfferedRTPPort, IsHeldFromThe200ToTheSessionAndFreedAfter) {
    const int port = OfferIn200();
    ASSERT_NE(port, 0);
    CQZSIPAPICC* call = engine.Call(0);
    EXPECT_EQ(call->IsRTPSessionStarted(), 0);
    EXPECT_FALSE(EitherIsFree(port)) << "held while the offer waits";
    ASSERT_TRUE(engine.Send(engine.Ack(1, engine.Sdp("8"))));
    ASSERT_TRUE(WaitUntil([&] { return call->IsRTPSessionStarted() == 1; }));
    EXPECT_FALSE(EitherIsFree(port)) << "the session runs on it";
    ASSERT_TRUE(engine.Send(engine.InDialog("BYE", 2)));
    ASSERT_TRUE(engine.NextStatus(200));
    ASSERT_TRUE(WaitUntil([&] { return call->GetStatus() == QZAPI::QZ_CALL_IDLE; }));
    EXPECT_TRUE(WaitUntil([&] { return BothAreFree(port); }));
}

TEST_F(OfferedRTPPort, ACallThatNeverStartsItsSessionLetsItGo) {
    const int port = OfferIn200();
    ASSERT_NE(port, 0);
    CQZSIPAPICC* call = engine.Call(0);
    // An answer that holds the call from the start: no session runs.
    std::string held = engine.Sdp("8");
    held.replace(held.find("c=IN IP4 127.0.0.1"), 18, "c=IN IP4 0.0.0.0");
    ASSERT_TRUE(engine.Send(engine.Ack(1, held)));
    ASSERT_TRUE(WaitUntil([&] { return call->GetStatus() == QZAPI::QZ_CALL_CONNECTED; }));
    EXPECT_EQ(call->IsRTPSessionStarted(), 0);
    EXPECT_FALSE(EitherIsFree(port));
    ASSERT_TRUE(engine.Send(engine.InDialog("BYE", 2)));
    ASSERT_TRUE(engine.NextStatus(200));
    ASSERT_TRUE(WaitUntil([&] { return call->GetStatus() == QZAPI::QZ_CALL_IDLE; }));
    EXPECT_TRUE(WaitUntil([&] { return BothAreFree(port); }));
}

TEST_F(OfferedRTPPort, ThePeersByeEndsTheSessionWithAnRtcpByeAndFreesThePort) {
    const auto ok = engine.Answered("8");
    ASSERT_TRUE(ok);
    const int port = OfferedPort(*ok);
    ASSERT_NE(port, 0);
    ASSERT_TRUE(engine.Send(engine.Ack()));
    CQZSIPAPICC* call = engine.Call(0);
    ASSERT_TRUE(WaitUntil([&] { return call->GetStatus() == QZAPI::QZ_CALL_CONNECTED; }));
    ASSERT_TRUE(engine.rtp.rtp->Receive(2000)) << "the session sends";
    ASSERT_TRUE(engine.Send(engine.InDialog("BYE", 2)));
    ASSERT_TRUE(engine.NextStatus(200));
    bool bye = false;
    for (int reports = 0; !bye && reports < 5; ++reports) {
        const auto report = engine.rtp.rtcp->Receive(2000);
        if (!report) break;
        bye = HasRtcpBye(*report);
    }
    EXPECT_TRUE(bye);
    EXPECT_TRUE(WaitUntil([&] { return BothAreFree(port); }));
    // The span thread ran the stop; it does not wait for the channel's next
    // call. It counts the stop done just after it closed the ports.
    EXPECT_TRUE(WaitUntil([&] { return !call->IsMediaStopPending(); }));
}

// The session opens on the span thread only where it cannot fail; with a
// peer address that is no IPv4 literal it is opened, and fails, while the
// call is answered, so the call is not answered and the port is let go.
TEST_F(OfferedRTPPort, APeerAddressThatIsNoLiteralFailsTheAnswer) {
    ASSERT_TRUE(engine.Started());
    std::string invite = engine.Invite("8");
    const size_t c = invite.find("c=IN IP4 127.0.0.1");
    ASSERT_NE(c, std::string::npos);
    invite.replace(c + 9, 9, "peer.test"); // the same length: Content-Length holds
    ASSERT_TRUE(engine.Send(invite));
    std::optional<SipReply> final;
    for (int i = 0; i < 5 && !final; ++i) {
        const auto reply = engine.Next();
        ASSERT_TRUE(reply);
        if (reply->Status() >= 200) final = reply;
    }
    ASSERT_TRUE(final);
    EXPECT_GE(final->Status(), 300) << final->text;
    CQZSIPAPICC* call = engine.Call(0);
    EXPECT_EQ(call->IsRTPSessionStarted(), 0);
    EXPECT_TRUE(WaitUntil([&] { return BothAreFree(engine.RtpStart()); }));
}

} // namespace
} // namespace qztest
