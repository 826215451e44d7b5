// The host address list and the choice of a local address for a peer. The
// list from the real interfaces is only checked for its shape; the choice
// runs on fixed lists.

#include "base/HostAddresses.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using QZAPI::ChooseLocalAddress;
using QZAPI::GetPrivateAddressClass;
using QZAPI::qz_host_addr_list;

// Runs the private-address classifier over a table of literals, then the address choice and the
// list limits over fixed lists, so those results do not depend on the machine. The last test alone
// reads the list of the running process, and it asks only for its shape: 1 to 32 entries, no
// loopback beside another address, empty text outside the index range.
struct ClassCase {
    const char* address;
    const char* prefix;  // null: not private
};

class PrivateAddressClass : public testing::TestWithParam<ClassCase> {};

TEST_P(PrivateAddressClass, MatchesTheClassTable) {
    const ClassCase& c = GetParam();
    const char* prefix = nullptr;
    EXPECT_EQ(GetPrivateAddressClass(c.address, &prefix), c.prefix != nullptr) << c.address;
    if (c.prefix != nullptr) {
        EXPECT_STREQ(prefix, c.prefix) << c.address;
    }
}

// The rows sit on the edges of each class. For 172 the second number must be 16 to 31, so 15 and
// 32 are refused, and 169.254 refuses a third number of 0 or 255. The prefix handed back for the
// first is only "172.", so it does not prove membership by itself.
INSTANTIATE_TEST_SUITE_P(
    Table, PrivateAddressClass,
    testing::Values(ClassCase{"10.1.2.3", "10."}, ClassCase{"192.168.7.1", "192.168."},
                    ClassCase{"172.16.0.1", "172."}, ClassCase{"172.31.255.1", "172."},
                    ClassCase{"172.15.0.1", nullptr}, ClassCase{"172.32.0.1", nullptr},
                    ClassCase{"169.254.3.4", "169.254."}, ClassCase{"169.254.0.5", nullptr},
                    ClassCase{"169.254.255.5", nullptr}, ClassCase{"127.0.0.1", "127.0.0.1"},
                    ClassCase{"127.0.0.2", nullptr}, ClassCase{"8.8.8.8", nullptr},
                    ClassCase{"", nullptr}, ClassCase{"172.abc.0.1", nullptr}));

TEST(PrivateAddressClass, NullTextIsNotPrivate) { EXPECT_FALSE(GetPrivateAddressClass(nullptr)); }

TEST(ChooseLocalAddress, PicksTheLongestSharedStartWithinTheClass) {
    // Against the peer, the first entry agrees for "192.168." (8 characters) and the second for
    // "192.168.1." (10), so the later entry wins.
    const qz_host_addr_list list({"192.168.0.7", "192.168.1.3"});
    EXPECT_STREQ(ChooseLocalAddress("192.168.1.20", list), "192.168.1.3");
}

TEST(ChooseLocalAddress, EarlierAddressWinsATie) {
    // Both entries share just "10.0." with the peer; a later one must match strictly longer to
    // replace an earlier one.
    const qz_host_addr_list list({"10.0.1.1", "10.0.2.1"});
    EXPECT_STREQ(ChooseLocalAddress("10.0.3.9", list), "10.0.1.1");
}

TEST(ChooseLocalAddress, NullForPublicPeerOrNoAddressOfItsClass) {
    const qz_host_addr_list list({"192.168.0.7", "10.1.1.1"});
    EXPECT_EQ(ChooseLocalAddress("8.8.8.8", list), nullptr);
    EXPECT_EQ(ChooseLocalAddress("172.16.0.9", list), nullptr);
    EXPECT_EQ(ChooseLocalAddress(nullptr, list), nullptr);
}

TEST(HostAddrList, KeepsAtMost32AndFallsBackToLoopback) {
    std::vector<std::string> many;
    for (int i = 0; i < 40; ++i)
        many.push_back("10.0.0." + std::to_string(i));
    EXPECT_EQ(qz_host_addr_list(many).count, 32);

    // Even an empty input leaves one entry, so index 0 can be read.
    const qz_host_addr_list none(std::vector<std::string>{});
    ASSERT_EQ(none.count, 1);
    EXPECT_STREQ(none.addresses[0], "127.0.0.1");
}

TEST(HostAddrList, ProcessListHoldsNoLoopbackBesidesTheFallback) {
    const int count = QZAPI::GetLocalAddressCount();
    ASSERT_GE(count, 1);
    ASSERT_LE(count, 32);
    for (int i = 0; i < count; ++i) {
        const std::string address = QZAPI::GetLocalIPAddress(i);
        EXPECT_TRUE(QZAPI::IsLocalAddress(address.c_str()));
        // A single entry may be the loopback fallback itself, so the check applies to longer lists
        // only.
        if (count > 1) {
            EXPECT_NE(address.rfind("127.", 0), 0u) << address;
        }
    }
    EXPECT_STREQ(QZAPI::GetLocalIPAddress(-1), "");
    EXPECT_STREQ(QZAPI::GetLocalIPAddress(count), "");
    // This address is from a block reserved for documentation, so no interface is expected to
    // carry it.
    EXPECT_FALSE(QZAPI::IsLocalAddress("203.0.113.77"));
}

}  // namespace
