// The RTP session layer on loopback, with plain sockets as the peer: the
// repeat send on the wire, destinations, per-packet senders, drops counted
// by reason, a flood of strangers' SSRCs that never keeps the peer out,
// the poll thread's hook, the RTCP reports and BYE, and the delay since a
// peer's sender report counted from its arrival.
#include "media/rtp/rtp_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "media/rtp/rtcp_packet.h"
#include "media/rtp/rtp_errors.h"
#include "media/rtp/rtp_header.h"
#include "media/rtp/rtp_source_table.h"
#include "media/rtp/rtp_time.h"
#include "support/udp_probe.h"
#include "support/wait_until.h"

namespace {

using namespace qzrtp;
using qztest::UdpProbe;
using qztest::UdpProbePair;

constexpr uint32_t kLoopback = 0x0100007f;  // 127.0.0.1 in network order
// Handed as the limit to every WaitUntil in this file. It is generous so that a loaded machine
// does not fail a test that would pass a little later.
constexpr auto kPatience = std::chrono::seconds(10);

// Without the poll thread nothing is taken in until the test itself calls Poll(), so a test
// decides what has arrived before each step.
RtpSessionParams NoThread() {
    RtpSessionParams p;
    p.SetUsePollThread(false);
    return p;
}

// With portbase 0 the tests name no port and ask GetLocalRtpAddress() afterwards which one the
// session got. Only the test of ports in use passes a number.
RtpUdpv4TransmissionParams OnLoopback(uint16_t portbase = 0) {
    RtpUdpv4TransmissionParams t;
    t.SetBindIP(kLoopback);
    t.SetPortbase(portbase);
    return t;
}

// Polls until the counters show that many datagrams taken in, accepted or
// dropped: loopback may deliver after the sends return on a loaded machine.
bool PollUntilTaken(RtpSession& s, uint64_t datagrams) {
    // The counters run from the session's creation, so the argument is a running total: after 6
    // datagrams, 4 more are awaited with 10. Only these five reasons are summed. A datagram
    // dropped for another one, such as csrc_past_end, would leave the wait to run out.
    return qztest::WaitUntil(
        [&] {
            EXPECT_EQ(s.Poll(), kRtpOk);
            const RtpReceiveCounters c = s.GetReceiveCounters();
            return c.rtp_accepted + c.stranger + c.bad_version + c.too_short + c.empty >= datagrams;
        },
        kPatience);
}

// Builds a 12-byte header (version 2, no padding, extension or CSRC, payload type 8) and 20
// payload bytes. The timestamp follows the sequence number, 160 ticks a packet, so seq 3 carries
// 480.
std::vector<uint8_t> RawRtp(uint32_t ssrc, uint16_t seq) {
    std::vector<uint8_t> b(12 + 20, 0x55);
    b[0] = 0x80;
    b[1] = 8;
    WriteBe16(b.data() + 2, seq);
    WriteBe32(b.data() + 4, seq * 160u);
    WriteBe32(b.data() + 8, ssrc);
    return b;
}

TEST(RtpSession, RepeatBelowOneSendsNothingButAdvances) {
    UdpProbePair peer;
    ASSERT_TRUE(peer.IsOpen());
    RtpSession s;
    ASSERT_EQ(s.Create(NoThread(), OnLoopback()), kRtpOk);
    ASSERT_EQ(s.AddDestination({kLoopback, peer.rtp->Port()}), kRtpOk);
    s.SetDefaultTimestampIncrement(160);
    const uint8_t payload[160] = {};
    ASSERT_EQ(s.SendPacket(payload, sizeof payload, 1), kRtpOk);
    // A repeat count of 0 stands for a packet that is numbered but not sent. The receiver should
    // see it as a gap.
    ASSERT_EQ(s.SendPacket(payload, sizeof payload, 0), kRtpOk);
    ASSERT_EQ(s.SendPacket(payload, sizeof payload, 1), kRtpOk);
    // Asks for three although two are expected, so that a datagram wrongly sent for the repeat of
    // 0 shows in the count.
    const auto got = peer.rtp->ReceiveAll(500, 3);
    ASSERT_EQ(got.size(), 2u);
    RtpHeaderView a, b;
    ASSERT_EQ(ParseRtpHeader(got[0].bytes.data(), got[0].bytes.size(), a), RtpParseResult::kOk);
    ASSERT_EQ(ParseRtpHeader(got[1].bytes.data(), got[1].bytes.size(), b), RtpParseResult::kOk);
    // The subtraction is done in int, so the cast is what makes it right across the wrap: 65535
    // followed by 1 gives -65534, which is 2 as a uint16_t.
    EXPECT_EQ(static_cast<uint16_t>(b.sequence - a.sequence), 2);
    // Two steps of 160, the unsent packet's included. Both operands are uint32_t, so a wrap needs
    // no cast here.
    EXPECT_EQ(b.timestamp - a.timestamp, 320u);
    EXPECT_EQ(a.ssrc, s.GetLocalSSRC());
}

TEST(RtpSession, DestinationsAddDeleteClear) {
    UdpProbePair one, two;
    ASSERT_TRUE(one.IsOpen() && two.IsOpen());
    RtpSession s;
    // Destinations belong to a created session. This call must leave nothing behind either, since
    // the same address is added as new just after Create.
    EXPECT_EQ(s.AddDestination({kLoopback, one.rtp->Port()}), kRtpErrNotCreated);
    ASSERT_EQ(s.Create(NoThread(), OnLoopback()), kRtpOk);
    EXPECT_EQ(s.AddDestination({kLoopback, one.rtp->Port()}), kRtpOk);
    EXPECT_EQ(s.AddDestination({kLoopback, one.rtp->Port()}), kRtpErrDestinationExists);
    EXPECT_EQ(s.AddDestination({kLoopback, two.rtp->Port()}), kRtpOk);
    const uint8_t payload[4] = {1, 2, 3, 4};
    ASSERT_EQ(s.SendPacket(payload, sizeof payload), kRtpOk);
    EXPECT_TRUE(one.rtp->Receive(500));
    EXPECT_TRUE(two.rtp->Receive(500));
    EXPECT_EQ(s.DeleteDestination({kLoopback, two.rtp->Port()}), kRtpOk);
    EXPECT_EQ(s.DeleteDestination({kLoopback, two.rtp->Port()}), kRtpErrDestinationMissing);
    ASSERT_EQ(s.SendPacket(payload, sizeof payload), kRtpOk);
    EXPECT_TRUE(one.rtp->Receive(500));
    // The first probe already has its copy, so the packet did go out. A short wait is then enough
    // to see that the deleted destination gets none.
    EXPECT_FALSE(two.rtp->Receive(100));
    s.ClearDestinations();
    // Sending with no destination left is a success, not an error.
    ASSERT_EQ(s.SendPacket(payload, sizeof payload), kRtpOk);
    EXPECT_FALSE(one.rtp->Receive(100));
}

TEST(RtpSession, RefusesToSendBeforeCreate) {
    RtpSession s;
    const uint8_t payload[4] = {};
    EXPECT_EQ(s.SendPacket(payload, sizeof payload), kRtpErrNotCreated);
    EXPECT_EQ(s.Poll(), kRtpErrNotCreated);
}

TEST(RtpSession, ExplicitPortBaseInUseFails) {
    UdpProbe taken;
    ASSERT_TRUE(taken.IsOpen());
    // One object serves for both attempts: a failed Create must leave the session ready for
    // another, or the second call would report something other than the bind error.
    RtpSession s;
    EXPECT_EQ(s.Create(NoThread(), OnLoopback(taken.Port())), kRtpErrBind);
    // RTCP's port taken: the RTP port must not stay bound either.
    EXPECT_EQ(s.Create(NoThread(), OnLoopback(static_cast<uint16_t>(taken.Port() - 1))), kRtpErrBind);
    EXPECT_FALSE(s.IsActive());
}

TEST(RtpSession, BindsRtcpOnTheNextPort) {
    RtpSession s;
    ASSERT_EQ(s.Create(NoThread(), OnLoopback()), kRtpOk);
    // The port is read while the session is open. The probes below need the number, and the last
    // one uses it after Destroy().
    const uint16_t rtp = s.GetLocalRtpAddress().port;
    // Both ports are ours: binding either again fails.
    UdpProbe again_rtp(rtp), again_rtcp(static_cast<uint16_t>(rtp + 1));
    EXPECT_FALSE(again_rtp.IsOpen());
    EXPECT_FALSE(again_rtcp.IsOpen());
    s.Destroy();
    UdpProbe after(rtp);
    EXPECT_TRUE(after.IsOpen());  // released at once on close
}

TEST(RtpSession, EveryPacketKeepsItsOwnSenderAndBadOnesAreCounted) {
    RtpSession s;
    ASSERT_EQ(s.Create(NoThread(), OnLoopback()), kRtpOk);
    const uint16_t port = s.GetLocalRtpAddress().port;
    UdpProbe a, b, stranger;
    for (uint16_t seq = 1; seq <= 3; ++seq) {
        const auto pa = RawRtp(0xaaaa, seq);
        // The second source's numbers start at 101, so the two streams overlap neither in SSRC nor
        // in sequence number.
        const auto pb = RawRtp(0xbbbb, static_cast<uint16_t>(seq + 100));
        a.SendTo(port, pa.data(), pa.size());
        b.SendTo(port, pb.data(), pb.size());
    }
    // a must own its SSRC before the stranger's packet comes.
    ASSERT_TRUE(PollUntilTaken(s, 6));
    const auto taken = RawRtp(0xaaaa, 4);  // a's SSRC from another port
    stranger.SendTo(port, taken.data(), taken.size());
    // The first byte 0x40 says version 1, and 13 bytes are enough for a fixed header, so the whole
    // array is refused for its version. Its first 5 bytes carry the same wrong version but must
    // count as too_short: the length is judged first. Length 0 has a counter of its own.
    const uint8_t junk[] = {0x40, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    stranger.SendTo(port, junk, sizeof junk);
    stranger.SendTo(port, junk, 5);
    stranger.SendTo(port, junk, 0);
    // 10 is the running total: the 6 good packets, the one with the taken SSRC and the 3 malformed
    // ones.
    ASSERT_TRUE(PollUntilTaken(s, 10));

    // Reading the sources is bracketed by BeginDataAccess and EndDataAccess, here with packets
    // handed back before the end.
    s.BeginDataAccess();
    size_t from_a = 0, from_b = 0;
    ASSERT_TRUE(s.GotoFirstSourceWithData());
    do {
        // GetNextPacket gives the packet to the caller, and DeletePacket takes it back by move, so
        // p must not be used after that call. The loop is a do-while because
        // GotoFirstSourceWithData has already selected a source.
        while (auto p = s.GetNextPacket()) {
            const uint16_t sender = p->GetSenderAddress().port;
            if (p->GetSSRC() == 0xaaaa) {
                EXPECT_EQ(sender, a.Port());
                ++from_a;
            } else {
                EXPECT_EQ(sender, b.Port());
                ++from_b;
            }
            s.DeletePacket(std::move(p));
        }
    } while (s.GotoNextSourceWithData());
    s.EndDataAccess();
    EXPECT_EQ(from_a, 3u);
    EXPECT_EQ(from_b, 3u);
    const RtpReceiveCounters c = s.GetReceiveCounters();
    EXPECT_EQ(c.stranger, 1u);
    EXPECT_EQ(c.bad_version, 1u);
    EXPECT_EQ(c.too_short, 1u);
    EXPECT_EQ(c.empty, 1u);
}

// A stranger floods a call's port with new SSRCs before and while the peer
// talks: the peer (the address the session sends to) is validated and
// every one of its packets read; nothing of the strangers is read, and
// what they leave behind stays within the table's bounds.
TEST(RtpSession, StrangersNewSsrcsNeverKeepThePeerOut) {
    RtpSession s;
    ASSERT_EQ(s.Create(NoThread(), OnLoopback()), kRtpOk);
    const uint16_t port = s.GetLocalRtpAddress().port;
    UdpProbe peer, stranger;
    ASSERT_EQ(s.AddDestination(RtpIPv4Address{kLoopback, peer.Port()}), kRtpOk);
    // Every stranger's packet takes a new SSRC, counting up from 0x10000. The peer's 0xfeed lies
    // below that, so the two never meet.
    uint32_t ssrc = 0x10000;
    auto strangerBurst = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const auto p = RawRtp(ssrc++, 7);
            stranger.SendTo(port, p.data(), p.size());
        }
    };
    // Uses up as many sources as the table may hold before the peer has said anything.
    strangerBurst(static_cast<int>(RtpSourceTable::kMaxSources));
    uint64_t sent = RtpSourceTable::kMaxSources;
    // rtp_accepted also rises for strangers' packets that meet the source limit. Otherwise the
    // count could not reach the number sent, as more than 900 of them end under source_limit.
    ASSERT_TRUE(qztest::WaitUntil(
        [&] {
            s.Poll();
            return s.GetReceiveCounters().rtp_accepted >= sent;
        },
        kPatience));
    for (uint16_t seq = 1; seq <= 10; ++seq) {
        const auto p = RawRtp(0xfeed, seq);
        peer.SendTo(port, p.data(), p.size());
        strangerBurst(100);
        // One packet of the peer and 100 of the strangers in each round. Waiting for all of them
        // before the next round keeps the socket's queue short: UDP would silently lose what does
        // not fit, and the total would then never be reached.
        sent += 101;
        ASSERT_TRUE(qztest::WaitUntil(
            [&] {
                s.Poll();
                return s.GetReceiveCounters().rtp_accepted >= sent;
            },
            kPatience));
    }
    s.BeginDataAccess();
    std::vector<uint16_t> heard;
    // The loop body assumes a selected source, so it is entered only if there is one. With none,
    // heard stays empty and the comparison below fails.
    if (s.GotoFirstSourceWithData()) {
        do {
            while (auto p = s.GetNextPacket()) {
                EXPECT_EQ(p->GetSSRC(), 0xfeedu);
                heard.push_back(p->GetSequenceNumber());
                s.DeletePacket(std::move(p));
            }
        } while (s.GotoNextSourceWithData());
    }
    s.EndDataAccess();
    // Packet 1 is in the list too: what the peer sent while it was still on probation is kept for
    // reading once it is validated.
    EXPECT_EQ(heard, (std::vector<uint16_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // The ten bursts bring 1000 new SSRCs into a table that is already full. The bound is looser
    // than that, so a few may find room.
    EXPECT_GT(s.GetReceiveCounters().source_limit, 900u);
}

class HookedSession : public RtpSession {
public:
    // The poll thread calls the override and touches the members below. The base destructor runs
    // only after these are gone, so the session has to be stopped here, while they still exist.
    ~HookedSession() override { Destroy(); }
    std::atomic<int> hooks{0};
    std::atomic<bool> off_caller_thread{false};
    // Set when the object is built, before Create can start a thread, and not changed afterwards,
    // so the hook may read it without a lock.
    std::thread::id caller = std::this_thread::get_id();

protected:
    void OnRTPPacket(RtpPacket*, double, const RtpIPv4Address&) override {
        if (std::this_thread::get_id() != caller) {
            off_caller_thread = true;
        }
        // Counted last: a test that sees the count also sees the flag set for that packet.
        ++hooks;
    }
};

TEST(RtpSession, PollThreadRunsTheHook) {
    HookedSession s;
    // Default parameters leave the poll thread on, and the test never calls Poll() itself.
    ASSERT_EQ(s.Create(RtpSessionParams{}, OnLoopback()), kRtpOk);
    UdpProbe peer;
    for (uint16_t seq = 1; seq <= 2; ++seq) {
        const auto p = RawRtp(0x1234, seq);
        peer.SendTo(s.GetLocalRtpAddress().port, p.data(), p.size());
    }
    EXPECT_TRUE(qztest::WaitUntil([&] { return s.hooks >= 2; }, kPatience));
    // Once per packet, with the first packet of the new source included.
    EXPECT_EQ(s.hooks, 2);
    EXPECT_TRUE(s.off_caller_thread);
}

// Notes what one compound packet holds. Nothing is reset between calls, so each datagram needs a
// fresh object, and ssrc keeps the sender of the last report seen.
struct ReportFinder : RtcpHandler {
    bool sr = false, rr = false, bye = false;
    uint32_t ssrc = 0;
    std::string cname;
    RtcpSenderInfo info;
    void OnSenderReport(uint32_t s, const RtcpSenderInfo& i) override {
        sr = true;
        ssrc = s;
        info = i;
    }
    void OnReceiverReport(uint32_t s) override {
        rr = true;
        ssrc = s;
    }
    void OnReportBlock(uint32_t, const RtcpReportBlock&) override {}
    void OnSdesItem(uint32_t, uint8_t type, std::string_view text) override {
        if (type == kSdesCname) {
            // The text is only a view of memory owned elsewhere, so it is copied to outlive the
            // parse.
            cname = std::string(text);
        }
    }
    void OnBye(uint32_t) override { bye = true; }
};

TEST(RtpSession, SendsSenderReportsThenBye) {
    UdpProbePair peer;
    ASSERT_TRUE(peer.IsOpen());
    RtpSession s;
    ASSERT_EQ(s.Create(RtpSessionParams{}, OnLoopback()), kRtpOk);
    ASSERT_EQ(s.AddDestination({kLoopback, peer.rtp->Port()}), kRtpOk);
    s.SetDefaultTimestampIncrement(160);
    const uint8_t payload[160] = {};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(s.SendPacket(payload, sizeof payload), kRtpOk);
    }
    // The first report comes within 1.03 to 3.08 s (RFC 3550 6.3: half the
    // 5 s minimum, randomised and compensated).
    auto report = peer.rtcp->Receive(10000);  // more for a loaded machine
    ASSERT_TRUE(report);
    ReportFinder f;
    ASSERT_EQ(ParseRtcpCompound(report->bytes.data(), report->bytes.size(), &f), RtcpParseResult::kOk);
    EXPECT_TRUE(f.sr);
    EXPECT_EQ(f.ssrc, s.GetLocalSSRC());
    EXPECT_EQ(f.info.packet_count, 3u);
    // 3 packets of 160 payload bytes make 480. Headers are not counted.
    EXPECT_EQ(f.info.octet_count, 480u);
    EXPECT_EQ(f.cname, s.GetCNAME());
    EXPECT_FALSE(f.bye);

    // The 3 is the length of the reason text "bye".
    s.BYEDestroy(1.0, "bye", 3);
    EXPECT_FALSE(s.IsActive());
    auto last = peer.rtcp->Receive(1000);
    ASSERT_TRUE(last);
    ReportFinder g;
    ASSERT_EQ(ParseRtcpCompound(last->bytes.data(), last->bytes.size(), &g), RtcpParseResult::kOk);
    EXPECT_TRUE(g.bye);
}

// Without a poll thread the RTCP socket is read only now and then, so a
// sender report may wait there a while: the delay since it, in our next
// report, still counts from when it came (the kernel's receive time), not
// from when it was read.
TEST(RtpSession, DelaySinceASenderReportCountsFromItsArrival) {
    UdpProbePair peer;
    ASSERT_TRUE(peer.IsOpen());
    RtpSession s;
    ASSERT_EQ(s.Create(NoThread(), OnLoopback()), kRtpOk);
    const uint16_t port = s.GetLocalRtpAddress().port;
    constexpr uint32_t kPeer = 0x1234;
    // Three packets in order, enough for the source to pass probation before its report is looked
    // at.
    for (uint16_t seq = 1; seq <= 3; ++seq) {
        const auto p = RawRtp(kPeer, seq);
        peer.rtp->SendTo(port, p.data(), p.size());
    }
    RtcpCompoundWriter sr;
    RtcpSenderInfo info;
    info.ntp_timestamp = NtpNow();
    sr.BeginSenderReport(kPeer, info);
    sr.AddCname(kPeer, "peer");
    peer.rtcp->SendTo(static_cast<uint16_t>(port + 1), sr.Data(), sr.Length());
    // The report lies unread in the socket for this time. A delay counted from the read would come
    // out near zero.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_TRUE(PollUntilTaken(s, 3));
    // PollUntilTaken counts RTP only, so the report needs a wait of its own.
    ASSERT_TRUE(qztest::WaitUntil(
        [&] {
            s.Poll();
            return s.GetReceiveCounters().rtcp_accepted >= 1;
        },
        kPatience));
    ASSERT_EQ(s.AddDestination({kLoopback, peer.rtp->Port()}), kRtpOk);
    const uint8_t payload[160] = {};
    // A session that has sent nothing says no BYE, as the last test shows, so this packet is
    // needed to get the closing report.
    ASSERT_EQ(s.SendPacket(payload, sizeof payload), kRtpOk);
    s.BYEDestroy(1.0, nullptr, 0);

    struct BlockFinder : ReportFinder {
        std::optional<RtcpReportBlock> block;
        void OnReportBlock(uint32_t, const RtcpReportBlock& b) override { block = b; }
    };
    std::optional<BlockFinder> found;
    // Compounds without a BYE are passed over. If none with a BYE comes, Receive returns empty,
    // the loop ends and found stays unset.
    while (auto report = peer.rtcp->Receive(2000)) {
        BlockFinder f;
        ASSERT_EQ(ParseRtcpCompound(report->bytes.data(), report->bytes.size(), &f),
                  RtcpParseResult::kOk);
        if (f.bye) {
            found = f;
            break;
        }
    }
    ASSERT_TRUE(found);
    ASSERT_TRUE(found->block);
    EXPECT_EQ(found->block->ssrc, kPeer);
    // The middle 32 bits of the 64-bit NTP time: 0x1122334455667788 would give 0x33445566.
    EXPECT_EQ(found->block->last_sr, static_cast<uint32_t>(info.ntp_timestamp >> 16));
    // The delay is in units of 1/65536 s. The bound is 22937, while the 400 ms slept make about
    // 26214.
    EXPECT_GE(found->block->delay_since_last_sr, static_cast<uint32_t>(0.35 * 65536));
}

TEST(RtpSession, SilentSessionSendsNoBye) {
    UdpProbePair peer;
    ASSERT_TRUE(peer.IsOpen());
    RtpSession s;
    ASSERT_EQ(s.Create(NoThread(), OnLoopback()), kRtpOk);
    ASSERT_EQ(s.AddDestination({kLoopback, peer.rtp->Port()}), kRtpOk);
    // The destination is set, so a missing BYE is due to the session never having sent a packet.
    s.BYEDestroy(1.0, nullptr, 0);
    EXPECT_FALSE(peer.rtcp->Receive(200));
}

}  // namespace
