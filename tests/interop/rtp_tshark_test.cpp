// One session's RTP and RTCP as a real decoder sees them: the test takes
// what the session sends (and what it is sent) from plain sockets, writes it
// into a pcap file and asks tshark: no malformed packet and no warning, the
// sequence numbers and timestamps in order, a valid sender report of the
// session's SSRC with a report block, and the BYE at the end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "media/rtp/QRTPPacket.h"
#include "media/rtp/QRTPSession.h"
#include "media/rtp/rtp_header.h"
#include "support/pcap_writer.h"
#include "support/run_command.h"
#include "support/udp_probe.h"

namespace {

// Runs one RTP session against plain loopback sockets and copies the traffic of both sides into a
// capture file, which tshark then reads back. The live half lasts until the first RTCP datagram
// arrives or ten seconds pass, then closes the session to draw out its BYE. The capture writer
// goes out of scope before tshark opens the file. The second half runs tshark over that file with
// one filter per question, and the SSRC taken from the RTP rows is what the later RTCP checks
// compare with, so the RTP rows must be read first.
constexpr uint32_t kLocalhost = 0x7f000001;

// The destructor closes the session itself because a callback made during Close still reaches
// these overrides, which it no longer would from the base destructor. The test also calls Close,
// so on the full path it runs twice.
class Session : public QRTP::QRTPSession {
public:
    ~Session() override { Close(); }
    void OnRTPPacket(QRTP::QRTPPacket*, const char*, uint16_t) override {}
    void OnRecvPacket(QRTP::QRTPPacket*, const char*, uint16_t) override {}
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

// An empty field in the middle is kept, but one at the end of the line is lost: "1,2,3," gives
// three parts. The size checks below therefore also fail when the last column is empty.
std::vector<std::string> Split(const std::string& line, char sep) {
    std::vector<std::string> parts;
    std::istringstream in(line);
    for (std::string part; std::getline(in, part, sep);) {
        parts.push_back(part);
    }
    return parts;
}

TEST(RtpTshark, SessionTrafficDecodesCleanly) {
    if (qztest::RunCommand({"tshark", "--version"}, 20000).exit_code != 0) {
        GTEST_SKIP() << "tshark is not installed";
    }
    qztest::UdpProbePair peer;
    ASSERT_TRUE(peer.IsOpen());
    Session session;
    session.SetPayloadType(0);
    // Each packet carries 160 bytes of payload type 0 (PCMU), one byte per sample, so the
    // timestamp moves by 160, or 20 ms at 8000 Hz.
    session.SetTimestampIncrement(160);
    session.SetLocalIP("127.0.0.1");
    session.SetRemoteIP("127.0.0.1");
    session.SetRemotePort(peer.rtp->Port());
    session.SetUsePollThread(1);
    ASSERT_TRUE(session.Create());
    const uint16_t local = session.GetBoundLocalPort();

    // The process id keeps test runs that share a temporary directory from writing the same file.
    const std::string path = ::testing::TempDir() + "rtp_session_" + std::to_string(::getpid()) + ".pcap";
    {
        qztest::PcapWriter pcap(path);
        ASSERT_TRUE(pcap.IsOpen());
        const auto keep = [&](const qztest::Datagram& d, uint16_t to_port) {
            pcap.Add(kLocalhost, d.from_port, kLocalhost, to_port, d.bytes, qztest::WallClockMicros());
        };
        // The peer talks back, so the session's reports carry a block for it.
        std::vector<uint8_t> back(12 + 160, 0xff);
        // 0x80 is RTP version 2 with no padding, extension or CSRC. The next byte keeps the fill
        // value 0xff: marker bit set, payload type 127.
        back[0] = 0x80;
        qzrtp::WriteBe32(back.data() + 8, 0x5eed);
        uint8_t payload[160];
        bool sender_report = false;
        // The first report is due within about 3 s; the rest is for a loaded machine.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (uint16_t i = 0; std::chrono::steady_clock::now() < until && !sender_report; ++i) {
            std::fill(std::begin(payload), std::end(payload), static_cast<uint8_t>(i));
            ASSERT_EQ(session.SendPacket(payload, sizeof payload, 1), 0);
            // One packet is sent and at most one taken per round; a packet missed here would show
            // as a sequence gap in the rows below.
            if (auto d = peer.rtp->Receive(200)) {
                keep(*d, peer.rtp->Port());
            }
            // Sequence number at offset 2, timestamp at offset 4: round 3 sends 3 and 480.
            qzrtp::WriteBe16(back.data() + 2, i);
            qzrtp::WriteBe32(back.data() + 4, i * 160u);
            peer.rtp->SendTo(local, back.data(), back.size());
            pcap.Add(kLocalhost, peer.rtp->Port(), kLocalhost, local, back, qztest::WallClockMicros());
            // Drains the RTCP socket without waiting. Any datagram ends the loop; that it is a
            // sender report is only established later, by the packet type filter.
            while (auto r = peer.rtcp->Receive(0)) {
                keep(*r, peer.rtcp->Port());
                sender_report = true;
            }
            session.ReadPackets();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(sender_report) << "no RTCP report within 10 s";
        session.Close();
        // The BYE has to be received while the writer is still open, or it would not be in the
        // file.
        auto bye = peer.rtcp->Receive(1000);
        ASSERT_TRUE(bye);
        keep(*bye, peer.rtcp->Port());
    }

    const std::string rtp_port = std::to_string(peer.rtp->Port());
    const std::string rtcp_port = std::to_string(peer.rtp->Port() + 1);
    const std::string local_port = std::to_string(local);
    // The ports are picked at run time, so tshark has to be told which protocol each one carries.
    const std::vector<std::string> decode = {"tshark",  "-r", path, "-d", "udp.port==" + rtp_port + ",rtp",
                                             "-d", "udp.port==" + rtcp_port + ",rtcp",
                                             "-d", "udp.port==" + local_port + ",rtp"};
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> argv = decode;
        argv.insert(argv.end(), extra.begin(), extra.end());
        return qztest::RunCommand(argv, 30000);
    };

    const auto bad = with({"-Y", "_ws.malformed || _ws.expert.severity >= warning"});
    // A tshark run that failed could leave the output empty too, so the exit code is asserted
    // before the output.
    ASSERT_EQ(bad.exit_code, 0);
    EXPECT_EQ(bad.output, "");

    const auto rtp = with({"-Y", "rtp && udp.dstport==" + rtp_port, "-T", "fields", "-E", "separator=,",
                           "-e", "rtp.seq", "-e", "rtp.timestamp", "-e", "rtp.ssrc", "-e", "rtp.p_type"});
    const auto rows = Lines(rtp.output);
    ASSERT_GE(rows.size(), 20u);
    std::string ssrc;
    // -1 means no row yet: the first row only sets the baseline, and its starting numbers are not
    // checked.
    long prev_seq = -1, prev_ts = -1;
    for (const std::string& row : rows) {
        const auto f = Split(row, ',');
        ASSERT_EQ(f.size(), 4u) << row;
        const long seq = std::stol(f[0]);
        const long ts = std::stol(f[1]);
        EXPECT_EQ(f[3], "0") << row;
        if (prev_seq >= 0) {
            // Both counters may wrap: sequence 65535 is followed by 0, timestamp 4294967200 by 64.
            // The timestamps need a long of 64 bits.
            EXPECT_EQ(seq, (prev_seq + 1) % 65536) << row;
            EXPECT_EQ(ts, (prev_ts + 160) % 4294967296L) << row;
            EXPECT_EQ(f[2], ssrc) << row;
        }
        ssrc = f[2];
        prev_seq = seq;
        prev_ts = ts;
    }

    const auto sr = with({"-Y", "rtcp.pt==200", "-T", "fields", "-E", "separator=|", "-e",
                          "rtcp.senderssrc", "-e", "rtcp.sender.packetcount", "-e", "rtcp.rc", "-e",
                          "rtcp.ssrc.identifier", "-e", "rtcp.sdes.text"});
    const auto reports = Lines(sr.output);
    ASSERT_FALSE(reports.empty());
    const auto f = Split(reports.front(), '|');
    ASSERT_EQ(f.size(), 5u) << reports.front();
    EXPECT_EQ(std::stoul(f[0], nullptr, 0), std::stoul(ssrc, nullptr, 0));
    EXPECT_GT(std::stol(f[1]), 0);
    EXPECT_EQ(f[2], "1");  // one report block, for the peer
    // tshark joins repeated values with commas in packet order, so the report block's SSRC comes
    // first. Base 0 lets stoul accept the 0x prefix.
    EXPECT_EQ(std::stoul(Split(f[3], ',').front(), nullptr, 0), 0x5eedu);
    EXPECT_EQ(f[4].size(), 24u);  // the CNAME

    // The last compound: report, CNAME and BYE for the session's SSRC.
    const auto bye = with({"-Y", "rtcp.pt==203", "-T", "fields", "-E", "separator=|", "-e", "rtcp.pt",
                           "-e", "rtcp.ssrc.identifier"});
    const auto byes = Lines(bye.output);
    ASSERT_EQ(byes.size(), 1u) << bye.output;
    const auto b = Split(byes.front(), '|');
    ASSERT_EQ(b.size(), 2u);
    // In a compound such as 200,202,203 the BYE is the last entry, hence back() here and for its
    // SSRC.
    EXPECT_EQ(Split(b[0], ',').back(), "203");
    EXPECT_EQ(std::stoul(Split(b[1], ',').back(), nullptr, 0), std::stoul(ssrc, nullptr, 0));

    // A failed run leaves the capture behind for study; a failed ASSERT returns before this point
    // and keeps it as well.
    if (!HasFailure()) {
        std::remove(path.c_str());
    }
}

}  // namespace
