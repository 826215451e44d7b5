// Checks the doubling rule shared by every growable block, with the real
// 209715200-byte limit (computed, not allocated).
#include "base/GrowthRule.h"

#include <gtest/gtest.h>

namespace {

using QZAPI::GrownCapacity;
using QZAPI::QZ_MAX_BLOCK_BYTES;

TEST(GrowthRule, DoublesUntilItHolds) {
    EXPECT_EQ(GrownCapacity(2, 3, 4), 4u);
    EXPECT_EQ(GrownCapacity(2, 5, 4), 8u);
    EXPECT_EQ(GrownCapacity(8, 5, 4), 8u);
    EXPECT_EQ(GrownCapacity(0, 3, 4), 4u);
}

TEST(GrowthRule, RefusesToReachTheLimit) {
    struct Case {
        size_t capacity, needed, element, expected;
    };
    const Case cases[] = {
        // 1024-byte log lines from 128: 131072 lines is 128 MiB, the next
        // doubling (256 MiB) is refused, so line 131073 fails.
        {128, 131072, 1024, 131072},
        {131072, 131073, 1024, 0},
        // Exactly the limit is refused, one element less is allowed.
        {1, 2, QZ_MAX_BLOCK_BYTES / 2, 0},
        {1, 2, QZ_MAX_BLOCK_BYTES / 2 - 1, 2},
        {QZ_MAX_BLOCK_BYTES / 8, QZ_MAX_BLOCK_BYTES / 8 + 1, 4, 0},
        // Byte rings from 16000: 131072000 bytes hold, the next doubling is refused.
        {16000, 131072000, 1, 131072000},
        {131072000, 131072001, 1, 0},
        // Pointer blocks: 16 Mi pointers (128 MiB) hold, 32 Mi are refused.
        {1024, 16777216, 8, 16777216},
        {16777216, 16777217, 8, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GrownCapacity(c.capacity, c.needed, c.element), c.expected)
            << c.capacity << " -> " << c.needed << " x " << c.element;
}

TEST(GrowthRule, NoOverflowOnHugeRequests) {
    EXPECT_EQ(GrownCapacity(1, SIZE_MAX, 1, SIZE_MAX), 0u);
    EXPECT_EQ(GrownCapacity(1, 2, 0), 0u);
}

}  // namespace
