// The session wrapper: the clock by payload type (also in the sender
// reports it sends), Create's failures, destinations by text, the repeat
// send on the wire, and each received packet reported with its own sender,
// first to OnRTPPacket and then to OnRecvPacket.
#include "media/rtp/QRTPSession.h"

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/rtp/QRTPPacket.h"
#include "media/rtp/rtcp_packet.h"
#include "media/rtp/rtp_errors.h"
#include "media/rtp/rtp_header.h"
#include "support/free_ports.h"
#include "support/udp_probe.h"
#include "support/wait_until.h"

namespace {

using qztest::UdpProbe;
using qztest::UdpProbePair;

// An upper bound for loaded machines; a wait ends as soon as its condition holds.
constexpr auto kPatience = std::chrono::seconds(10);

// One callback as it was seen. The address is copied into a string, so the entry does not depend
// on the caller's pointer after the callback returns.
struct Seen {
    uint16_t sequence;
    std::string ip;
    uint16_t port;
    bool hook;  // OnRTPPacket, else OnRecvPacket
};

// A session that notes both callbacks in one list, which keeps their order relative to each other.
// The mutex is needed because with the poll thread on, OnRTPPacket can run while the test reads
// the list.
class RecordingSession : public QRTP::QRTPSession {
public:
    // The session is closed here, while the overrides and the list still exist. Once the base
    // destructor runs they are gone, and a poll thread could still be calling them.
    ~RecordingSession() override { Close(); }
    void OnRTPPacket(QRTP::QRTPPacket* p, const char* ip, uint16_t port) override {
        std::lock_guard<std::mutex> lock(m);
        seen.push_back({p->GetSequenceNumber(), ip, port, true});
    }
    void OnRecvPacket(QRTP::QRTPPacket* p, const char* ip, uint16_t port) override {
        std::lock_guard<std::mutex> lock(m);
        seen.push_back({p->GetSequenceNumber(), ip, port, false});
        // Bytes are added in this callback alone. Each packet is reported twice, so adding them in
        // both would double the sum.
        payload_bytes += p->GetPayloadLength();
    }
    std::vector<Seen> Take() {
        std::lock_guard<std::mutex> lock(m);
        return std::move(seen);
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(m);
        return seen.size();
    }
    std::mutex m;
    std::vector<Seen> seen;
    size_t payload_bytes = 0;
};

// Builds a packet by hand: the fixed 12-byte RTP header and 160 payload bytes. 0x80 is version 2
// with no padding, extension or contributing sources, and the next byte is payload type 8 with the
// marker clear.
std::vector<uint8_t> RawRtp(uint32_t ssrc, uint16_t seq) {
    std::vector<uint8_t> b(12 + 160, 0xd5);
    b[0] = 0x80;
    b[1] = 8;
    qzrtp::WriteBe16(b.data() + 2, seq);
    // Consecutive packets lie 160 units apart: sequence 10 gets 1600 and sequence 11 gets 1760.
    qzrtp::WriteBe32(b.data() + 4, seq * 160u);
    qzrtp::WriteBe32(b.data() + 8, ssrc);
    return b;
}

// These settings must be made before Create. Local port 0 lets the system choose, so tests ask
// GetBoundLocalPort for the real one. The poll thread is off by default, which leaves packets
// unhandled until the test calls ReadPackets.
void Prepare(RecordingSession& s, uint16_t remote_port, uint8_t pt = 8, bool poll_thread = false) {
    s.SetPayloadType(pt);
    s.SetLocalIP("127.0.0.1");
    s.SetLocalPort(0);
    s.SetRemoteIP("127.0.0.1");
    s.SetRemotePort(remote_port);
    s.SetUsePollThread(poll_thread ? 1 : 0);
}

TEST(QRTPSession, TimestampUnitByPayloadType) {
    const struct {
        uint8_t pt;
        double rate;
    } cases[] = {{0, 8000},     {6, 16000},    {8, 8000},     {10, 44100},   {11, 44100},
                 {14, 90000},   {16, 11025},   {17, 22050},   {18, 8000},    {25, 90000},
                 {26, 90000},   {28, 90000},   {31, 90000},   {32, 90000},   {33, 90000},
                 {34, 90000},   {35, 8000},    {96, 8000},    {101, 8000},   {127, 8000}};
    for (const auto& c : cases) {
        // The unit is the length of one clock step in seconds, so 8000 Hz gives 0.000125. The cast
        // makes a failure print the type as a number and not as a character.
        EXPECT_DOUBLE_EQ(QRTP::TimestampUnitForPayloadType(c.pt), 1.0 / c.rate) << int(c.pt);
    }
}

TEST(QRTPSession, CreateFailsForRemoteThatIsNotDotted) {
    // A host name, an empty text, too few parts, too many parts and a part above 255: each must
    // fail instead of being looked up or completed.
    for (const char* remote : {"localhost", "", "127.0.0", "1.2.3.4.5", "256.1.1.1"}) {
        RecordingSession s;
        Prepare(s, 40000);
        s.SetRemoteIP(remote);
        EXPECT_FALSE(s.Create()) << remote;
        EXPECT_EQ(s.GetBoundLocalPort(), 0) << remote;  // nothing left bound
        // Closing after a failed Create still succeeds, so a caller may close without asking how
        // Create went.
        EXPECT_TRUE(s.Close());
    }
}

TEST(QRTPSession, CreateBindsTheLocalAddress) {
    RecordingSession s;
    Prepare(s, 40000);
    s.SetLocalIP("not an address");  // falls back on every interface
    ASSERT_TRUE(s.Create());
    EXPECT_NE(s.GetBoundLocalPort(), 0);
}

TEST(QRTPSession, DestinationsByDottedTextOnly) {
    RecordingSession s;
    // Even a well-formed address is refused before Create, and with a different code from the -1
    // that bad text gets below.
    EXPECT_EQ(s.AddDestination("127.0.0.1", 4000), qzrtp::kRtpErrNotCreated);
    Prepare(s, 40000);
    ASSERT_TRUE(s.Create());
    EXPECT_EQ(s.AddDestination("localhost", 4000), -1);
    EXPECT_EQ(s.AddDestination(nullptr, 4000), -1);
    EXPECT_EQ(s.DeleteDestination("example.com", 4000), -1);
    EXPECT_EQ(s.AddDestination("127.0.0.1", 4000), 0);
    EXPECT_EQ(s.DeleteDestination("127.0.0.1", 4000), 0);
    // The first delete removed the entry, so the same call now reports that the destination is
    // missing.
    EXPECT_EQ(s.DeleteDestination("127.0.0.1", 4000), qzrtp::kRtpErrDestinationMissing);
    s.ClearDestinations();
}

TEST(QRTPSession, SendBeforeCreateIsTheSessionError) {
    RecordingSession s;
    const uint8_t payload[160] = {};
    EXPECT_EQ(s.SendPacket(payload, sizeof payload, 1), qzrtp::kRtpErrNotCreated);
    // Reading before Create gives 0, where sending gives an error.
    EXPECT_EQ(s.ReadPackets(), 0);
}

TEST(QRTPSession, RepeatThreeSendsThreeIdenticalDatagramsAndAdvancesOnce) {
    UdpProbePair peer;
    ASSERT_TRUE(peer.IsOpen());
    RecordingSession s;
    Prepare(s, peer.rtp->Port(), 0);
    // This increment applies once per SendPacket call, not once per datagram, which the timestamp
    // check below relies on.
    s.SetTimestampIncrement(160);
    ASSERT_TRUE(s.Create());
    const uint8_t payload[160] = {1, 2, 3};
    ASSERT_EQ(s.SendPacket(payload, sizeof payload, 3), 0);
    // The second send makes the advance visible. Its 101 and the 1 after it arrive as the payload
    // type and the marker.
    const uint8_t event[4] = {5, 0x80, 0, 160};
    ASSERT_EQ(s.SendPacket(event, sizeof event, 101, 1, 0, 1), 0);
    // Three copies of the first packet and one of the second make four datagrams.
    const auto got = peer.rtp->ReceiveAll(1000, 4);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].bytes, got[1].bytes);
    EXPECT_EQ(got[1].bytes, got[2].bytes);
    EXPECT_EQ(got[0].bytes.size(), 12u + 160u);
    qzrtp::RtpHeaderView first, next;
    ASSERT_EQ(qzrtp::ParseRtpHeader(got[0].bytes.data(), got[0].bytes.size(), first),
              qzrtp::RtpParseResult::kOk);
    ASSERT_EQ(qzrtp::ParseRtpHeader(got[3].bytes.data(), got[3].bytes.size(), next),
              qzrtp::RtpParseResult::kOk);
    EXPECT_EQ(first.payload_type, 0);
    EXPECT_FALSE(first.marker);
    // The difference is cut to 16 bits, so it is still 1 when the numbers pass from 65535 to 0.
    EXPECT_EQ(static_cast<uint16_t>(next.sequence - first.sequence), 1);
    // One advance gives 160. Counting every copy would give 480.
    EXPECT_EQ(next.timestamp - first.timestamp, 160u);
    EXPECT_EQ(next.payload_type, 101);
    EXPECT_TRUE(next.marker);
}

TEST(QRTPSession, EachPacketOfAPassHasItsOwnSender) {
    RecordingSession s;
    Prepare(s, 40000);
    ASSERT_TRUE(s.Create());
    const uint16_t port = s.GetBoundLocalPort();
    UdpProbe genuine, other;
    // The two senders take turns, so packets from different ports wait together in the socket.
    // Adding 1000 to the second sender's numbers lets a report be matched to its sender: 10 to 12
    // for one, 1010 to 1012 for the other.
    for (uint16_t seq = 10; seq < 13; ++seq) {
        const auto g = RawRtp(1, seq);
        const auto o = RawRtp(2, static_cast<uint16_t>(seq + 1000));
        genuine.SendTo(port, g.data(), g.size());
        other.SendTo(port, o.data(), o.size());
    }
    // Loopback may deliver after the sends return on a loaded machine: read
    // until every packet was reported twice (hook and read).
    ASSERT_TRUE(qztest::WaitUntil(
        [&] {
            EXPECT_EQ(s.ReadPackets(), 0);
            return s.Count() >= 12;
        },
        kPatience));
    const std::vector<Seen> seen = s.Take();
    // Two senders with three packets each, reported twice: 2 x 3 x 2 = 12.
    ASSERT_EQ(seen.size(), 12u);
    size_t reads = 0;
    for (size_t i = 0; i < seen.size(); ++i) {
        const Seen& e = seen[i];
        EXPECT_EQ(e.ip, "127.0.0.1");
        EXPECT_EQ(e.port, e.sequence < 1000 ? genuine.Port() : other.Port()) << e.sequence;
        if (!e.hook) {
            ++reads;
            // The hook saw this packet before the read did.
            bool hooked_before = false;
            // The entries before this one are searched for the same sequence number. The numbers
            // of the two senders do not overlap, so a match is the same packet.
            for (size_t k = 0; k < i; ++k) {
                hooked_before |= seen[k].hook && seen[k].sequence == e.sequence;
            }
            EXPECT_TRUE(hooked_before) << e.sequence;
        }
    }
    EXPECT_EQ(reads, 6u);
    EXPECT_EQ(s.payload_bytes, 6u * 160);
}

// A pair bound on 127.0.0.1 at a free even port; closed when none was found.
qzrtp::RtpPortPair BoundPair() {
    qzrtp::RtpPortPair pair;
    // A port found free can be taken by another process before it is bound, so a failed bind is
    // tried again with a new range, up to 20 times.
    for (int attempt = 0; attempt < 20 && !pair.IsOpen(); ++attempt) {
        pair.Bind({htonl(INADDR_LOOPBACK), qztest::FreeUdpPortRange(2)});
    }
    return pair;
}

TEST(QRTPSession, RunsOnTheAdoptedPairWithNoGap) {
    qzrtp::RtpPortPair pair = BoundPair();
    ASSERT_TRUE(pair.IsOpen());
    const uint16_t port = pair.Port();
    // Held: nothing else binds either port, before or after the hand-over.
    EXPECT_FALSE(UdpProbe(port).IsOpen());
    EXPECT_FALSE(UdpProbe(static_cast<uint16_t>(port + 1)).IsOpen());
    // Packets that came before the session existed wait in the very socket
    // the session reads (three: a new source is taken after its probation).
    UdpProbe early;
    // The packets go out before the session exists, so they can be read later only if the socket
    // itself is handed over.
    for (uint16_t seq = 100; seq < 103; ++seq) {
        const auto packet = RawRtp(7, seq);
        ASSERT_TRUE(early.SendTo(port, packet.data(), packet.size()));
    }

    RecordingSession s;
    Prepare(s, 40000);
    s.SetLocalPort(static_cast<uint16_t>(port + 2)); // not used: the pair is
    // The pair moves into the session and has to be there before Create. The port number was
    // copied earlier, since the local pair no longer holds the sockets.
    s.AdoptPortPair(std::move(pair));
    ASSERT_TRUE(s.Create());
    EXPECT_EQ(s.GetBoundLocalPort(), port);
    EXPECT_FALSE(UdpProbe(port).IsOpen());
    EXPECT_FALSE(UdpProbe(static_cast<uint16_t>(port + 1)).IsOpen());
    ASSERT_TRUE(qztest::WaitUntil(
        [&] {
            s.ReadPackets();
            return s.Count() >= 6; // each twice: hook and read
        },
        kPatience));
    // The first entry is the first packet sent, so nothing was lost between binding the pair and
    // running on it.
    EXPECT_EQ(s.Take()[0].sequence, 100);
    // Closing the session also closes the adopted sockets, as the two new probes show by binding
    // the same ports.
    s.Close();
    EXPECT_TRUE(UdpProbe(port).IsOpen());
    EXPECT_TRUE(UdpProbe(static_cast<uint16_t>(port + 1)).IsOpen());
}

TEST(QRTPSession, AFailedCreateClosesTheAdoptedPair) {
    qzrtp::RtpPortPair pair = BoundPair();
    ASSERT_TRUE(pair.IsOpen());
    const uint16_t port = pair.Port();
    RecordingSession s;
    Prepare(s, 40000);
    // The bad remote address makes Create fail at a time when the session already owns the pair.
    s.SetRemoteIP("not dotted");
    s.AdoptPortPair(std::move(pair));
    EXPECT_FALSE(s.Create());
    // Both ports can be bound again while the session object still exists, so the failure itself
    // released them and not the destructor.
    EXPECT_TRUE(UdpProbe(port).IsOpen());
    EXPECT_TRUE(UdpProbe(static_cast<uint16_t>(port + 1)).IsOpen());
}

TEST(RtpPortPair, BindsBothPortsOrNeither) {
    UdpProbe holder; // the RTCP port of a pair taken by someone else
    qzrtp::RtpPortPair pair;
    EXPECT_FALSE(pair.Bind({htonl(INADDR_LOOPBACK), static_cast<uint16_t>(holder.Port() - 1)}));
    // A pair that failed to bind reports port 0.
    EXPECT_EQ(pair.Port(), 0);
    // The first port was free and must be given back when the second cannot be had.
    EXPECT_TRUE(UdpProbe(static_cast<uint16_t>(holder.Port() - 1)).IsOpen());
    // Port 0 is refused here, unlike the local port of a session, and 0xffff is refused because
    // the second port would be 65536.
    EXPECT_FALSE(pair.Bind({0, 0}));
    EXPECT_FALSE(pair.Bind({0, 0xffff}));
}

TEST(QRTPSession, PollThreadHooksAndReadPacketsReads) {
    RecordingSession s;
    Prepare(s, 40000, 8, true);
    ASSERT_TRUE(s.Create());
    UdpProbe peer;
    for (uint16_t seq = 1; seq <= 3; ++seq) {
        const auto p = RawRtp(7, seq);
        peer.SendTo(s.GetBoundLocalPort(), p.data(), p.size());
    }
    // ReadPackets has not been called yet, so these three reports come from the poll thread.
    ASSERT_TRUE(qztest::WaitUntil([&] { return s.Count() >= 3; }, kPatience));
    // Exactly three: the packets were seen by the hook but are held for OnRecvPacket until someone
    // reads.
    ASSERT_EQ(s.Count(), 3u);
    s.ReadPackets();
    const auto seen = s.Take();
    ASSERT_EQ(seen.size(), 6u);
    // Entries 0 to 2 are the hook's and entries 3 to 5 the read's, in order of arrival, so the
    // last one has sequence 3.
    EXPECT_FALSE(seen[3].hook);
    EXPECT_EQ(seen[5].sequence, 3);
}

TEST(QRTPSession, ElapsedTimeCountsFromCreate) {
    RecordingSession s;
    Prepare(s, 40000);
    ASSERT_TRUE(s.Create());
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const uint32_t elapsed = s.GetElapsedTime();
    // The bound is 1 ms below the sleep, to allow for rounding to whole milliseconds. The upper
    // bound would catch a count that began long before Create.
    EXPECT_GE(elapsed, 29u);
    EXPECT_LT(elapsed, 5000u);
}

// Keeps the sender information of a parsed report and ignores the other parts, which a compound
// packet may also hold. The flag tells a report with no sender part from one whose values are
// zero.
struct SenderReport : qzrtp::RtcpHandler {
    bool found = false;
    qzrtp::RtcpSenderInfo info;
    void OnSenderReport(uint32_t, const qzrtp::RtcpSenderInfo& i) override {
        found = true;
        info = i;
    }
    void OnReceiverReport(uint32_t) override {}
    void OnReportBlock(uint32_t, const qzrtp::RtcpReportBlock&) override {}
    void OnSdesItem(uint32_t, uint8_t, std::string_view) override {}
    void OnBye(uint32_t) override {}
};

// The sender report's RTP timestamp runs on the payload type's clock: the
// distance from the last packet's timestamp over the time between them.
TEST(QRTPSession, SenderReportsUseThePayloadClock) {
    struct Run {
        uint8_t pt;
        double rate;
        UdpProbePair peer;
        RecordingSession session;
        uint32_t last_ts = 0;
        std::chrono::steady_clock::time_point sent;
    };
    // Two sessions with different clocks run side by side, so their waits for a first report
    // overlap.
    Run runs[2];
    runs[0].pt = 34;
    runs[0].rate = 90000;
    runs[1].pt = 96;
    runs[1].rate = 8000;
    for (Run& r : runs) {
        ASSERT_TRUE(r.peer.IsOpen());
        // The poll thread is on because the test makes no further call into the session that could
        // send a report.
        Prepare(r.session, r.peer.rtp->Port(), r.pt, true);
        r.session.SetTimestampIncrement(0);
        ASSERT_TRUE(r.session.Create());
        const uint8_t payload[20] = {};
        // Before the send, so the time the session stamps lies after it.
        r.sent = std::chrono::steady_clock::now();
        ASSERT_EQ(r.session.SendPacket(payload, sizeof payload, 1), 0);
        auto d = r.peer.rtp->Receive(1000);
        ASSERT_TRUE(d);
        // The timestamp is taken from bytes 4 to 7 of the packet on the wire, so the check does
        // not depend on what the session says about itself.
        r.last_ts = qzrtp::ReadBe32(d->bytes.data() + 4);
    }
    for (Run& r : runs) {
        // The first report comes within about 3 s; more is for a loaded machine.
        auto report = r.peer.rtcp->Receive(10000);
        // The second session's report may have waited in its socket while the first was awaited,
        // so this time is an upper bound and not the moment of sending.
        const auto arrived = std::chrono::steady_clock::now();
        ASSERT_TRUE(report) << int(r.pt);
        SenderReport sr;
        ASSERT_EQ(qzrtp::ParseRtcpCompound(report->bytes.data(), report->bytes.size(), &sr),
                  qzrtp::RtcpParseResult::kOk);
        ASSERT_TRUE(sr.found);
        const double elapsed = std::chrono::duration<double>(arrived - r.sent).count();
        // The unsigned difference holds across a wrap of the timestamp. After 1.5 s the 90000
        // clock has moved 135000 units, which gives 1.5 again. With an 8000 clock it would be
        // 12000 units, or 0.13 s, and fail the lower bound; the opposite mistake would give about
        // 17 s.
        const double measured = (sr.info.rtp_timestamp - r.last_ts) / r.rate;
        EXPECT_LE(measured, elapsed + 0.05) << int(r.pt);
        EXPECT_GE(measured, 0.5) << int(r.pt);  // the first report comes after 1 s
    }
}

}  // namespace
