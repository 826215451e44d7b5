// Which RTP senders a call hears: the SDP peer always; a NAT-shifted peer
// once, in the 1 s to 5 s window, only from the SIP source address or the
// SDP address; strangers never, before or after a switch.
#include <gtest/gtest.h>

#include "sip/QZRTPSenderLatch.h"

namespace {

using QZSIPAPI::QZRTPSenderLatch;
using Verdict = QZRTPSenderLatch::Verdict;

constexpr uint32_t kT0 = 0xFFFFFF00u; // the windows hold across the tick wrap

QZRTPSenderLatch Latch(bool learning = true) {
    QZRTPSenderLatch latch;
    latch.Start("10.0.0.5", 4000, "192.0.2.7", learning);
    return latch;
}

TEST(QZRTPSenderLatch, SdpPeerIsHeardAndConfirmedInTheFirstSecond) {
    auto latch = Latch();
    EXPECT_EQ(latch.Judge("10.0.0.5", 4000, kT0), Verdict::Accept);
    EXPECT_TRUE(latch.IsConfirmed());
    // Once confirmed, nobody takes its place.
    EXPECT_EQ(latch.Judge("192.0.2.7", 5000, kT0 + 2000), Verdict::Drop);
    EXPECT_EQ(latch.Judge("10.0.0.5", 4000, kT0 + 60000), Verdict::Accept);
}

TEST(QZRTPSenderLatch, StrangerIsNeverHeard) {
    auto latch = Latch();
    for (uint32_t t : {0u, 500u, 1500u, 4000u, 9000u}) {
        EXPECT_EQ(latch.Judge("203.0.113.9", 7000, kT0 + t), Verdict::Drop) << t;
    }
    EXPECT_EQ(latch.PeerIP(), "10.0.0.5");
}

struct LearnCase {
    const char* ip;
    uint16_t port;
    uint32_t at;
    Verdict verdict;
};

TEST(QZRTPSenderLatch, NatPeerIsLearnedOnceInsideTheWindow) {
    const LearnCase cases[] = {
        {"192.0.2.7", 5000, 999, Verdict::Drop},      // too early
        {"192.0.2.7", 5000, 1000, Verdict::Switched}, // SIP source address
        {"10.0.0.5", 4001, 1000, Verdict::Switched},  // SDP address, other port
        {"192.0.2.7", 5000, 4999, Verdict::Switched},
        {"192.0.2.7", 5000, 5000, Verdict::Drop}, // too late
        {"198.51.100.1", 5000, 2000, Verdict::Drop},
    };
    for (const LearnCase& c : cases) {
        SCOPED_TRACE(c.at);
        auto latch = Latch();
        EXPECT_EQ(latch.Judge("203.0.113.9", 1, kT0), Verdict::Drop); // first packet
        EXPECT_EQ(latch.Judge(c.ip, c.port, kT0 + c.at), c.verdict);
        if (c.verdict == Verdict::Switched) {
            EXPECT_EQ(latch.PeerIP(), c.ip);
            EXPECT_EQ(latch.PeerPort(), c.port);
            // The learned peer is heard, the SDP peer and a second candidate are not.
            EXPECT_EQ(latch.Judge(c.ip, c.port, kT0 + c.at + 20), Verdict::Accept);
            EXPECT_EQ(latch.Judge("192.0.2.7", 6000, kT0 + c.at + 40), Verdict::Drop);
        }
    }
}

TEST(QZRTPSenderLatch, WithoutLearningOnlyTheSdpPeerIsHeard) {
    auto latch = Latch(false);
    EXPECT_EQ(latch.Judge("192.0.2.7", 5000, kT0), Verdict::Drop);
    EXPECT_EQ(latch.Judge("192.0.2.7", 5000, kT0 + 2000), Verdict::Drop);
    EXPECT_EQ(latch.Judge("10.0.0.5", 4000, kT0 + 2100), Verdict::Accept);
}

TEST(QZRTPSenderLatch, NullSenderIsDropped) {
    auto latch = Latch();
    EXPECT_EQ(latch.Judge(nullptr, 4000, kT0), Verdict::Drop);
}

} // namespace
