// The source table: probation before a new source is readable, each packet
// with its own sender, strangers and our own SSRC dropped and counted,
// extended sequence numbers across the wrap, bounded queues, loss in the
// report blocks, RTCP CNAME and BYE.
#include "media/rtp/rtp_source_table.h"

#include <gtest/gtest.h>

#include <vector>

#include "media/rtp/rtcp_packet.h"
#include "media/rtp/rtp_header.h"

namespace {

using namespace qzrtp;

// Seconds per timestamp tick at 8000 Hz. The 160 ticks between packets are thus 20 ms, the same
// step by which Table::Put moves its clock.
constexpr double kUnit = 1.0 / 8000;
constexpr uint32_t kOwn = 0x0badf00d;
// The two addresses share a port and differ only in the IP, so a test that tells them apart rests
// on the IP alone.
const RtpIPv4Address kPeer{0x0100007f, 4000};
const RtpIPv4Address kOther{0x0200007f, 4000};

// A version 2 header without extras, then 4 payload bytes. Tests overwrite the first byte to spoil
// it.
std::vector<uint8_t> Rtp(uint32_t ssrc, uint16_t seq, uint32_t ts = 0) {
    std::vector<uint8_t> b(12 + 4, 0xee);
    b[0] = 0x80;
    b[1] = 0;
    WriteBe16(b.data() + 2, seq);
    WriteBe32(b.data() + 4, ts);
    WriteBe32(b.data() + 8, ssrc);
    return b;
}

// Drives the table with a clock of its own, so timeouts are tested by adding to now, without
// sleeping.
struct Table {
    RtpSourceTable table;
    double now = 100;
    // Null means the datagram was refused. Otherwise the pointer is only a look at a packet the
    // table still holds, so it must not be deleted or used after a Drain.
    RtpPacket* Put(uint32_t ssrc, uint16_t seq, const RtpIPv4Address& from = kPeer,
                   bool accept_own = false) {
        const auto b = Rtp(ssrc, seq, seq * 160u);
        now += 0.02;
        return table.ProcessRtp(b.data(), b.size(), from, now, kUnit, kOwn, accept_own);
    }
    // Empties the queues one source after another. Sources on probation are not visited, so their
    // packets stay where they are.
    std::vector<uint16_t> Drain() {
        std::vector<uint16_t> seqs;
        if (table.GotoFirstSourceWithData()) {
            do {
                while (auto p = table.GetNextPacket()) {
                    seqs.push_back(p->GetSequenceNumber());
                    table.DeletePacket(std::move(p));
                }
            } while (table.GotoNextSourceWithData());
        }
        return seqs;
    }
};

TEST(RtpSourceTable, NewSourceIsReadableAfterTwoInOrderPackets) {
    Table t;
    ASSERT_NE(t.Put(1, 100), nullptr);
    EXPECT_FALSE(t.table.GotoFirstSourceWithData());  // on probation
    ASSERT_NE(t.Put(1, 101), nullptr);
    // The packet that came during probation is not lost: it is handed out first.
    EXPECT_EQ(t.Drain(), (std::vector<uint16_t>{100, 101}));
}

TEST(RtpSourceTable, EachPacketKeepsItsOwnSender) {
    Table t;
    const RtpIPv4Address second{0x0300007f, 5000};
    t.Put(1, 1);
    t.Put(2, 50, second);
    t.Put(1, 2);
    t.Put(2, 51, second);
    ASSERT_TRUE(t.table.GotoFirstSourceWithData());
    std::vector<RtpIPv4Address> senders;
    do {
        while (auto p = t.table.GetNextPacket()) {
            senders.push_back(p->GetSenderAddress());
            t.table.DeletePacket(std::move(p));
        }
    } while (t.table.GotoNextSourceWithData());
    // The packets arrived interleaved but are read source by source, so the order is not that of
    // arrival.
    EXPECT_EQ(senders, (std::vector<RtpIPv4Address>{kPeer, kPeer, second, second}));
}

TEST(RtpSourceTable, KnownSsrcFromAnotherAddressIsAStranger) {
    Table t;
    t.Put(1, 1);
    t.Put(1, 2);
    // The SSRC belongs to the address that was validated with it. The right next sequence number
    // does not help another sender.
    EXPECT_EQ(t.Put(1, 3, kOther), nullptr);
    EXPECT_EQ(t.table.GetCounters().stranger, 1u);
    EXPECT_EQ(t.Drain(), (std::vector<uint16_t>{1, 2}));
}

TEST(RtpSourceTable, OwnSsrcDroppedUnlessAccepted) {
    Table t;
    EXPECT_EQ(t.Put(kOwn, 1), nullptr);
    EXPECT_EQ(t.table.GetCounters().own, 1u);
    EXPECT_NE(t.Put(kOwn, 2, kPeer, true), nullptr);
}

TEST(RtpSourceTable, MalformedDatagramsAreCountedByReason) {
    Table t;
    const uint8_t short_one[4] = {0x80, 0, 0, 1};
    auto bad_version = Rtp(1, 1);
    bad_version[0] = 0x40;
    auto csrc = Rtp(1, 1);
    // The low four bits announce 5 CSRCs, which is 20 bytes, where only 4 follow the header.
    csrc[0] = 0x85;
    EXPECT_EQ(t.table.ProcessRtp(short_one, sizeof short_one, kPeer, 1, kUnit, kOwn, false), nullptr);
    EXPECT_EQ(t.table.ProcessRtp(bad_version.data(), bad_version.size(), kPeer, 1, kUnit, kOwn, false),
              nullptr);
    EXPECT_EQ(t.table.ProcessRtp(csrc.data(), csrc.size(), kPeer, 1, kUnit, kOwn, false), nullptr);
    const RtpReceiveCounters& c = t.table.GetCounters();
    EXPECT_EQ(c.too_short, 1u);
    EXPECT_EQ(c.bad_version, 1u);
    EXPECT_EQ(c.csrc_past_end, 1u);
    EXPECT_EQ(c.Dropped(), 3u);
    // A malformed datagram must not take up a place in the table, even if its SSRC could be read.
    EXPECT_EQ(t.table.GetSourceCount(), 0u);
}

TEST(RtpSourceTable, ExtendedSequenceCountsTheWrap) {
    Table t;
    t.Put(1, 65534);
    t.Put(1, 65535);
    RtpPacket* after_wrap = t.Put(1, 0);
    ASSERT_NE(after_wrap, nullptr);
    // One wrap counted: 1 * 65536 + 0.
    EXPECT_EQ(after_wrap->GetExtendedSequenceNumber(), 65536u);
    RtpPacket* late = t.Put(1, 65533);  // reordered from before the wrap
    ASSERT_NE(late, nullptr);
    // The late packet is placed in the cycle before the wrap. Counted in the current one it would
    // be 131069.
    EXPECT_EQ(late->GetExtendedSequenceNumber(), 65533u);
}

TEST(RtpSourceTable, LargeJumpBelievedOnlyWhenTheNextFollows) {
    Table t;
    t.Put(1, 10);
    t.Put(1, 11);
    // The jump from 11 to 20000 may be a stray packet, so it is dropped. It is remembered, though:
    // 20001 follows it and is taken as the stream's restart.
    EXPECT_EQ(t.Put(1, 20000), nullptr);
    EXPECT_EQ(t.table.GetCounters().bad_sequence, 1u);
    EXPECT_NE(t.Put(1, 20001), nullptr);
}

TEST(RtpSourceTable, QueueIsBoundedDroppingTheOldest) {
    Table t;
    // Numbers start at 0 and three more are put than fit, so 0, 1 and 2 are dropped and 3 becomes
    // the oldest.
    for (size_t i = 0; i < RtpSourceTable::kMaxQueuedPerSource + 3; ++i) {
        t.Put(1, static_cast<uint16_t>(i));
    }
    EXPECT_EQ(t.table.GetCounters().queue_overflow, 3u);
    const auto seqs = t.Drain();
    ASSERT_EQ(seqs.size(), RtpSourceTable::kMaxQueuedPerSource);
    EXPECT_EQ(seqs.front(), 3);
}

TEST(RtpSourceTable, SourceCountIsBounded) {
    Table t;
    for (uint32_t s = 0; s < RtpSourceTable::kMaxSources + 2; ++s) {
        t.Put(100 + s, 1);
    }
    EXPECT_EQ(t.table.GetSourceCount(), RtpSourceTable::kMaxSources);
    // Each of the two extra SSRCs meets the limit once and is counted, while the number of sources
    // stays the same.
    EXPECT_EQ(t.table.GetCounters().source_limit, 2u);
}

// A stranger's burst of new SSRCs before the peer talks neither fills the
// table against the peer nor keeps packets: the peer's stream is validated
// and read.
TEST(RtpSourceTable, SixtyFourStrangersBeforeThePeerDoNotKeepItOut) {
    // The peer has to get in both ways, so a full table must make room for it even when no
    // expected sender is set.
    for (const bool expectedKnown : {false, true}) {
        SCOPED_TRACE(expectedKnown ? "peer is the expected sender" : "no expected sender");
        Table t;
        if (expectedKnown) {
            t.table.SetExpectedSender(kPeer);
        }
        for (uint32_t s = 0; s < RtpSourceTable::kMaxSources; ++s) {
            t.Put(1000 + s, 7, kOther);
        }
        EXPECT_EQ(t.table.GetSourceCount(), RtpSourceTable::kMaxSources);
        for (uint16_t seq = 1; seq <= 3; ++seq) {
            ASSERT_NE(t.Put(1, seq, kPeer), nullptr) << seq;
        }
        EXPECT_EQ(t.Drain(), (std::vector<uint16_t>{1, 2, 3}));
        EXPECT_LE(t.table.GetSourceCount(), RtpSourceTable::kMaxSources);
        // The strangers on probation are forgotten soon.
        t.now += RtpSourceTable::kProbationTimeout - 1.0;
        t.Put(1, 4, kPeer);
        t.now += 1.0;
        // The two limits of 1000 s are far off, so only the probation timeout can remove a source
        // here.
        t.table.Sweep(t.now, 1000, 1000);
        EXPECT_EQ(t.table.GetSourceCount(), 1u);
        // Packet 4, which came after the Drain.
        EXPECT_EQ(t.table.QueuedPackets(), 1u);
    }
}

// Whatever arrives, what the table holds stays bounded: a source on
// probation keeps only the packets that may validate it, validated ones a
// jitter buffer's worth each, the table a few of those.
TEST(RtpSourceTable, PacketsHeldAreBoundedWhateverArrives) {
    Table t;
    // Out-of-order packets keep a source on probation for ever.
    for (uint16_t i = 0; i < 500; ++i) {
        // Only even numbers are sent, so no packet directly follows another and the source never
        // passes probation.
        t.Put(7, static_cast<uint16_t>(i * 2), kOther);
    }
    EXPECT_LE(t.table.QueuedPackets(), RtpSourceTable::kMaxQueuedOnProbation);
    EXPECT_GT(t.table.GetCounters().probation, 400u);
    // Validated strangers sending in order, never read.
    for (uint32_t s = 0; s < RtpSourceTable::kMaxSources; ++s) {
        for (uint16_t seq = 0; seq < 100; ++seq) {
            // Each source has its own port and 100 packets in order, so it is validated quickly
            // and then fills its queue.
            t.Put(2000 + s, seq, RtpIPv4Address{0x0300007f, static_cast<uint16_t>(5000 + s)});
        }
    }
    EXPECT_LE(t.table.QueuedPackets(), RtpSourceTable::kMaxQueuedTotal);
    EXPECT_GT(t.table.GetCounters().queue_overflow, 0u);
    size_t held = 0;
    t.table.ForEachSource([&](RtpSource& s) {
        EXPECT_LE(s.QueuedPackets(), RtpSourceTable::kMaxQueuedPerSource);
        held += s.QueuedPackets();
    });
    // The table's total has to agree with the sum over its sources, or the overall bound would be
    // checked against a wrong number.
    EXPECT_EQ(held, t.table.QueuedPackets());
    // Drain reaches only validated sources, so equal numbers also mean that no packet is left on
    // one still on probation.
    EXPECT_EQ(t.Drain().size(), held);
    EXPECT_EQ(t.table.QueuedPackets(), 0u);
}

TEST(RtpSourceTable, ReportBlockCountsLoss) {
    Table t;
    for (uint16_t seq : {1, 2, 3, 5, 6, 9, 10}) {  // 4, 7 and 8 lost
        t.Put(1, seq);
    }
    RtpSource* s = nullptr;
    // There is one source, so the last one visited is the one wanted. The pointer is good only
    // while the table keeps it.
    t.table.ForEachSource([&](RtpSource& src) { s = &src; });
    ASSERT_NE(s, nullptr);
    const RtcpReportBlock b = s->MakeReportBlock(t.now);
    EXPECT_EQ(b.ssrc, 1u);
    EXPECT_EQ(b.highest_sequence, 10u);
    EXPECT_EQ(b.cumulative_lost, 3);  // expected 9 from the base 2, received 6
    // RFC 3550 counts this in 256ths, where 3 lost of 9 is 85. The test asks only that the loss
    // shows.
    EXPECT_GT(b.fraction_lost, 0);
}

TEST(RtpSourceTable, RtcpGivesCnameAndByeForgetsTheSource) {
    Table t;
    t.Put(1, 1);
    t.Put(1, 2);
    // Unread packets would keep the source through the sweep below, as the next test shows.
    t.Drain();
    RtcpCompoundWriter w;
    w.BeginReceiverReport(1);
    w.AddCname(1, "peer@example");
    w.AddBye(1);
    // The RTCP comes from the peer's IP but from port 4001, not the RTP port 4000, and is still
    // taken for the same source.
    ASSERT_TRUE(t.table.ProcessRtcp(w.Data(), w.Length(), {kPeer.ip, 4001}, t.now, kOwn));
    const RtpSource* s = t.table.FindSource(1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetCNAME(), "peer@example");
    EXPECT_TRUE(s->ReceivedBye());
    // 3 s after the BYE exceeds the last argument, 2, while the 1000 s allowed for mere silence is
    // not reached. The BYE alone removes the source.
    t.table.Sweep(t.now + 3, 1000, 2);
    EXPECT_EQ(t.table.FindSource(1), nullptr);
}

TEST(RtpSourceTable, SweepKeepsSourcesWithUnreadPackets) {
    Table t;
    t.Put(1, 1);
    t.Put(1, 2);
    // A silence of 1000 s is far over the limit of 10, yet the source stays while its two packets
    // are unread. The same call after the Drain removes it.
    t.table.Sweep(t.now + 1000, 10, 2);
    EXPECT_NE(t.table.FindSource(1), nullptr);
    t.Drain();
    t.table.Sweep(t.now + 1000, 10, 2);
    EXPECT_EQ(t.table.FindSource(1), nullptr);
}

}  // namespace
