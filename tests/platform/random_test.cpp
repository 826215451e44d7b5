// Checks the random generator's contract: 15-bit values, a fixed sequence
// per seed, seed 1 by default, and separate state per thread.
#include "platform/random.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

std::vector<int32_t> draw(int n) {
    std::vector<int32_t> values;
    for (int i = 0; i < n; ++i)
        values.push_back(qzplat::random_next());
    return values;
}

TEST(Random, KnownSequenceForSeedOne) {
    qzplat::random_seed(1);
    EXPECT_EQ(draw(5), (std::vector<int32_t>{41, 18467, 6334, 26500, 19169}));
}

TEST(Random, ValuesStayInRange) {
    qzplat::random_seed(0xDEADBEEF);
    for (int32_t v : draw(10000)) {
        ASSERT_GE(v, 0);
        ASSERT_LE(v, qzplat::random_max);
    }
}

TEST(Random, EachThreadHasItsOwnState) {
    qzplat::random_seed(7);
    const auto here = draw(3);
    std::vector<int32_t> fresh;
    std::thread other([&] { fresh = draw(3); });  // never seeded: seed 1
    other.join();
    qzplat::random_seed(1);
    EXPECT_EQ(fresh, draw(3));
    qzplat::random_seed(7);
    EXPECT_EQ(here, draw(3));
}

}  // namespace
