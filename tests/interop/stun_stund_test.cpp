// NAT discovery against a real STUN server: stund on 127.0.0.1 and
// 127.0.0.2 (two addresses and two ports, as classic STUN needs) sees no
// NAT, so the SIP group reports "open" with the port preserved and a
// hairpin answer (-N0P1H1) and maps the SIP port to itself. tshark reads
// our requests back: 28-byte Binding Requests whose CHANGE-REQUEST asks
// for nothing, the IP, or the port, one per test.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "sipstack/CQZSIPGroup.h"
#include "sipstack/stun_nat.h"
#include "support/free_ports.h"
#include "support/peer_process.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"
#include "support/wait_until.h"

namespace {

using namespace QZSIPAPI;
using qztest::PeerProcess;
using qztest::ReadFileBytes;
using qztest::RunCommand;
using qztest::WaitUntil;

bool HaveProgram(const char* name) {
    return RunCommand({"sh", "-c", std::string("command -v ") + name}, 10000).exit_code == 0;
}

// True once stund answers a Binding Request on its primary address.
bool Answers(const StunAddress& server) {
    StunAddress mapped;
    return StunOpenMappedSocket(server, mapped, 0, nullptr, false).IsOpen();
}

TEST(StunStund, OpenWithPortPreservedAndHairpin) {
    if (!HaveProgram("stund")) GTEST_SKIP() << "stund (stun-server) is not installed";
    const bool haveTshark = HaveProgram("tshark");
    qztest::ScratchDir dir;
    const uint16_t primary = qztest::FreeUdpPort();
    uint16_t secondary = qztest::FreeUdpPort();
    while (secondary == primary) secondary = qztest::FreeUdpPort();
    const uint16_t sipPort = qztest::FreeUdpPortRange(2);
    ASSERT_NE(0, primary);
    ASSERT_NE(0, sipPort);

    std::optional<PeerProcess> tshark;
    const std::string pcap = dir.File("stun.pcap");
    if (haveTshark) {
        tshark.emplace(std::vector<std::string>{"tshark", "-i", "lo", "-f",
                                                "udp port " + std::to_string(primary) +
                                                    " or udp port " + std::to_string(secondary),
                                                "-a", "duration:12", "-w", pcap},
                       dir.File("tshark.log"));
        ASSERT_TRUE(WaitUntil([&] {
            return ReadFileBytes(dir.File("tshark.log")).find("Capturing on") != std::string::npos;
        }, std::chrono::seconds(20)));
    }
    PeerProcess stund({"stund", "-h", "127.0.0.1", "-a", "127.0.0.2", "-p",
                       std::to_string(primary), "-o", std::to_string(secondary)},
                      dir.File("stund.log"));
    ASSERT_TRUE(stund.Started());
    const StunAddress server{primary, 0x7F000001};
    ASSERT_TRUE(WaitUntil([&] { return Answers(server); }, std::chrono::seconds(10)))
        << ReadFileBytes(dir.File("stund.log"));

    CQZSIPGroup group(0);
    group.SetUserAgent("QZAPISIPUA");
    group.SetStunServer(0, "127.0.0.1:" + std::to_string(primary));
    group.DetectNATTypeFor("", sipPort);
    EXPECT_EQ(QZ_NAT_OPEN, group.GetNATType());
    EXPECT_EQ("QZAPISIPUA-N0P1H1", group.GetUserAgent());
    EXPECT_FALSE(group.IsBehindNAT());
    EXPECT_EQ("127.0.0.1", group.GetMappedAddress());
    EXPECT_EQ(sipPort, group.GetMappedPort());
    stund.Stop();

    if (!tshark) return;
    const std::string decode = "udp.port==" + std::to_string(primary) + ",stun";
    auto readRequests = [&] {
        return RunCommand({"tshark", "-n", "-r", pcap, "-d", decode, "-Y", "classicstun.type == 0x0001", "-T",
                           "fields", "-e", "frame.len", "-e", "classicstun.att.change.ip", "-e",
                           "classicstun.att.change.port"},
                          60000);
    };
    // A loaded machine may keep the capture's last packets in tshark's buffer:
    // read the file until every kind of request is in it before stopping.
    WaitUntil([&] {
        const auto seen = readRequests();
        return seen.exit_code == 0 && std::count(seen.output.begin(), seen.output.end(), '\n') >= 4;
    }, std::chrono::seconds(12));
    tshark->Stop();
    const auto fields = readRequests();
    ASSERT_EQ(0, fields.exit_code);
    std::set<std::string> changes;
    std::istringstream lines(fields.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        std::istringstream parts(line);
        std::string length, ip, port;
        std::getline(parts, length, '\t');
        std::getline(parts, ip, '\t');
        std::getline(parts, port, '\t');
        // 14 Ethernet-style loopback bytes, 20 IP, 8 UDP and the 28 of ours.
        EXPECT_EQ("70", length) << line;
        changes.insert(ip + "/" + port);
    }
    EXPECT_TRUE(changes.count("0/0") || changes.count("False/False")) << fields.output;
    EXPECT_TRUE(changes.count("1/0") || changes.count("True/False")) << fields.output;
    EXPECT_TRUE(changes.count("0/1") || changes.count("False/True")) << fields.output;
}

}  // namespace
