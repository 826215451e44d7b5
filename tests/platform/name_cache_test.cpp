// The name cache behind resolve_ipv4: a name looked up once is answered
// from the cache afterwards, so code under locks never waits on the
// resolver for a name resolved before; unknown names are kept too.
#include "platform/name_cache.h"

#include <gtest/gtest.h>

#include "platform/socket.h"

namespace {

TEST(NameCache, ResolvedAndUnknownNamesAreKept) {
    uint32_t address = 0;
    EXPECT_FALSE(qzplat::cached_ipv4("127.0.0.1").known);  // literals need no entry
    ASSERT_TRUE(qzplat::resolve_ipv4("localhost", address));
    const qzplat::CachedName cached = qzplat::cached_ipv4("localhost");
    EXPECT_TRUE(cached.known);
    EXPECT_TRUE(cached.resolved);
    EXPECT_EQ(cached.address, address);

    qzplat::remember_ipv4("pinned.example.test", true, 0x0100007f);
    uint32_t pinned = 0;
    ASSERT_TRUE(qzplat::resolve_ipv4("pinned.example.test", pinned));  // no look-up made
    EXPECT_EQ(pinned, 0x0100007fu);

    qzplat::remember_ipv4("gone.example.test", false, 0);
    uint32_t none = 7;
    EXPECT_FALSE(qzplat::resolve_ipv4("gone.example.test", none));
    EXPECT_NE(qzplat::last_socket_error(), 0);
    EXPECT_FALSE(qzplat::cached_ipv4("").known);
    EXPECT_FALSE(qzplat::cached_ipv4(nullptr).known);
}

}  // namespace
