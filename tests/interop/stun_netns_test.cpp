// Real NAT types: the test builds three network namespaces (client, NAT,
// server) joined by veth pairs, runs stund on two addresses of the server
// namespace and classifies from a thread that enters the client namespace.
// The NAT namespace forwards with nftables rules per case: masquerade
// (independent mapping, port-dependent filter: 6), masquerade fully-random
// (dependent mapping: 8), a stateful firewall without NAT (10) and a drop
// of everything (12). Nothing leaves the namespaces; where they cannot be
// made (no privilege) the test is skipped.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <thread>

#include "sipstack/CQZSIPGroup.h"
#include "sipstack/stun_nat.h"
#include "support/peer_process.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"
#include "support/wait_until.h"

namespace {

using namespace QZSIPAPI;
using qztest::RunCommand;

bool Succeeds(const std::vector<std::string>& argv) { return RunCommand(argv, 20000).exit_code == 0; }

class StunNetns : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string tag = std::to_string(getpid() % 100000);
        cli = "qzcli" + tag;
        nat = "qznat" + tag;
        srv = "qzsrv" + tag;
        if (!Succeeds({"ip", "netns", "add", cli})) {
            GTEST_SKIP() << "network namespaces cannot be made here (ip netns add failed)";
        }
        made = true;
        if (RunCommand({"sh", "-c", "command -v nft && command -v stund"}, 10000).exit_code != 0)
            GTEST_SKIP() << "nft or stund is not installed";
        ASSERT_TRUE(Succeeds({"ip", "netns", "add", nat}));
        ASSERT_TRUE(Succeeds({"ip", "netns", "add", srv}));
        // cli 10.0.1.2 --- 10.0.1.1 nat 198.51.100.1 --- 198.51.100.10/.11 srv
        const std::string a = "qzc" + tag, b = "qzn" + tag, c = "qzm" + tag, d = "qzs" + tag;
        ASSERT_TRUE(Succeeds({"ip", "link", "add", a, "netns", cli, "type", "veth", "peer", "name", b,
                         "netns", nat}));
        ASSERT_TRUE(Succeeds({"ip", "link", "add", c, "netns", nat, "type", "veth", "peer", "name", d,
                         "netns", srv}));
        const std::vector<std::vector<std::string>> setup = {
            {"ip", "-n", cli, "addr", "add", "10.0.1.2/24", "dev", a},
            {"ip", "-n", nat, "addr", "add", "10.0.1.1/24", "dev", b},
            {"ip", "-n", nat, "addr", "add", "198.51.100.1/24", "dev", c},
            {"ip", "-n", srv, "addr", "add", "198.51.100.10/24", "dev", d},
            {"ip", "-n", srv, "addr", "add", "198.51.100.11/24", "dev", d},
            {"ip", "-n", cli, "link", "set", a, "up"},
            {"ip", "-n", cli, "link", "set", "lo", "up"},
            {"ip", "-n", nat, "link", "set", b, "up"},
            {"ip", "-n", nat, "link", "set", c, "up"},
            {"ip", "-n", srv, "link", "set", d, "up"},
            {"ip", "-n", srv, "link", "set", "lo", "up"},
            {"ip", "-n", cli, "route", "add", "default", "via", "10.0.1.1"},
            {"ip", "-n", srv, "route", "add", "10.0.1.0/24", "via", "198.51.100.1"},
            {"ip", "netns", "exec", nat, "sysctl", "-qw", "net.ipv4.ip_forward=1"},
        };
        for (const auto& step : setup) ASSERT_TRUE(Succeeds(step)) << step[3];
        outside = c;
        stund.emplace(std::vector<std::string>{"ip", "netns", "exec", srv, "stund", "-h",
                                               "198.51.100.10", "-a", "198.51.100.11"},
                      dir.File("stund.log"));
        ASSERT_TRUE(stund->Started());
        // stund is up once it answers from inside the server namespace.
        ASSERT_TRUE(qztest::WaitUntil(
            [&] {
                return InNamespace(srv, [] {
                    StunAddress mapped;
                    return StunOpenMappedSocket({3478, 0xC633640A}, mapped, 0, nullptr, false)
                        .IsOpen();
                });
            },
            std::chrono::seconds(10)));
    }

    void TearDown() override {
        if (stund) stund->Stop();
        if (!made) return;
        for (const std::string& ns : {cli, nat, srv}) RunCommand({"ip", "netns", "del", ns}, 20000);
    }

    // Runs f on a thread of its own that entered the namespace.
    template <typename F>
    static bool InNamespace(const std::string& ns, F f) {
        bool result = false;
        std::thread worker([&] {
            const int fd = open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) return;
            const bool entered = setns(fd, CLONE_NEWNET) == 0;
            close(fd);
            if (entered) result = f();
        });
        worker.join();
        return result;
    }

    void Rules(const std::string& rules) {
        const std::string file = dir.File("rules.nft");
        ASSERT_TRUE(qztest::WriteFileBytes(file, "flush ruleset\n" + rules));
        ASSERT_TRUE(Succeeds({"ip", "netns", "exec", nat, "nft", "-f", file}));
        Succeeds({"ip", "netns", "exec", nat, "conntrack", "-F"});
    }

    // A new local port each time, so no mapping of an earlier case is reused.
    int Classify() {
        int type = 0x7fff;
        const uint16_t port = static_cast<uint16_t>(25060 + 10 * m_round++);
        InNamespace(cli, [&] {
            CQZSIPGroup group(0);
            group.SetStunServer(0, "198.51.100.10");
            group.DetectNATTypeFor("", port);
            type = group.GetNATType();
            return true;
        });
        return type;
    }

    qztest::ScratchDir dir;
    std::string cli, nat, srv, outside;
    bool made = false;
    int m_round = 0;
    std::optional<qztest::PeerProcess> stund;
};

// One nftables table with one base chain and its rules, one per line.
std::string Table(const std::string& family, const std::string& chain, const std::string& hook,
                  const std::string& body) {
    return "table " + family + " " + chain + " {\n  chain " + hook + " {\n" + body + "\n  }\n}\n";
}

TEST_F(StunNetns, NftablesNATsGiveTheirTypes) {
    const std::string forwardAll =
        Table("ip", "filter", "forward", "    type filter hook forward priority 0; policy accept;");
    const std::string masquerade = "    type nat hook postrouting priority 100;\n    oifname \"" +
                                   outside + "\" masquerade";
    Rules(forwardAll + Table("ip", "nat", "post", masquerade));
    EXPECT_EQ(QZ_NAT_PORT_FILTER, Classify()) << "masquerade";

    Rules(forwardAll + Table("ip", "nat", "post", masquerade + " fully-random"));
    EXPECT_EQ(QZ_NAT_DEPENDENT_MAPPING, Classify()) << "masquerade fully-random";

    Rules(Table("ip", "filter", "forward",
                "    type filter hook forward priority 0; policy drop;\n"
                "    ct state established,related accept\n"
                "    iifname != \"" + outside + "\" accept"));
    EXPECT_EQ(QZ_NAT_FIREWALL, Classify()) << "stateful firewall";

    Rules(Table("ip", "filter", "forward", "    type filter hook forward priority 0; policy drop;"));
    EXPECT_EQ(QZ_NAT_BLOCKED, Classify()) << "drop all";
}

}  // namespace
