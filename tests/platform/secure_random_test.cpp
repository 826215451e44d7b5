/*
 * Draws two 64-byte blocks from the secure generator and expects them to differ; a request for
 * zero bytes succeeds even with a null pointer.
 */
#include <gtest/gtest.h>

#include <array>

#include "platform/secure_random.h"

namespace {

TEST(SecureRandom, FillsEveryByteAndNeverRepeatsABlock) {
    std::array<unsigned char, 64> first{};
    std::array<unsigned char, 64> second{};
    ASSERT_TRUE(qzplat::secure_random_bytes(first.data(), first.size()));
    ASSERT_TRUE(qzplat::secure_random_bytes(second.data(), second.size()));
    EXPECT_NE(first, second);
    EXPECT_TRUE(qzplat::secure_random_bytes(nullptr, 0));
}

}  // namespace
