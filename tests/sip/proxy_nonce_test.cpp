// The registrar's nonces: fresh for five seconds, for their realm only,
// and only when this key made them.
#include "sip/proxy_nonce.h"

#include <gtest/gtest.h>

namespace QZSIPAPI {
namespace {

TEST(ProxyNonce, FreshForFiveSecondsAndForItsRealmOnly) {
    const ProxyNonceKey key;
    const int64_t made = 1700000000;
    const std::string nonce = key.Make(made, "Example.Test");
    EXPECT_EQ(nonce.size(), 56u);
    EXPECT_EQ(nonce.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    for (int64_t age = 0; age <= 5; ++age) EXPECT_TRUE(key.IsFresh(nonce, "example.test", made + age));
    EXPECT_FALSE(key.IsFresh(nonce, "example.test", made + 6));
    EXPECT_FALSE(key.IsFresh(nonce, "example.test", made - 1));
    EXPECT_FALSE(key.IsFresh(nonce, "other.test", made));
    EXPECT_NE(key.Make(made, "example.test"), key.Make(made, "example.test"));
}

TEST(ProxyNonce, OnlyItsOwnKeyAcceptsANonce) {
    const ProxyNonceKey key("secret one");
    const ProxyNonceKey other("secret two");
    const int64_t now = 1700000000;
    std::string nonce = key.Make(now, "r");
    EXPECT_TRUE(key.IsFresh(nonce, "r", now));
    EXPECT_FALSE(other.IsFresh(nonce, "r", now));
    // A later time written into the nonce breaks its MAC.
    std::string moved = nonce;
    moved[7] = moved[7] == 'F' ? 'E' : 'F';
    EXPECT_FALSE(key.IsFresh(moved, "r", now));
    EXPECT_FALSE(key.IsFresh(nonce.substr(0, 55), "r", now));
    EXPECT_FALSE(key.IsFresh("", "r", now));
}

} // namespace
} // namespace QZSIPAPI
