// The post box between signalling and the frame tick: every item posted by
// any thread is taken once, each poster's items in the order it posted
// them, and what is never taken is freed with the box.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "sip/QZPostBox.h"

namespace QZSIPAPI {
namespace {

TEST(QZPostBox, TakesOldestFirstAndLeavesTheBoxEmpty) {
    QZPostBox<int> box;
    EXPECT_TRUE(box.IsEmpty());
    for (int i = 0; i < 5; ++i) box.Post(i);
    EXPECT_FALSE(box.IsEmpty());
    std::vector<int> taken;
    box.TakeAll([&](int&& item) { taken.push_back(item); });
    EXPECT_EQ(taken, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(box.IsEmpty());
    box.TakeAll([&](int&&) { ADD_FAILURE() << "nothing is left"; });
}

TEST(QZPostBox, ManyPostersLoseNothingAndKeepEachPostersOrder) {
    constexpr int kPosters = 4;
    constexpr int kItems = 20000;
    QZPostBox<std::pair<int, int>> box;
    std::vector<std::thread> posters;
    for (int poster = 0; poster < kPosters; ++poster) {
        posters.emplace_back([&box, poster] {
            for (int i = 0; i < kItems; ++i) box.Post({poster, i});
        });
    }
    std::vector<int> next(kPosters, 0);
    int total = 0;
    bool ordered = true;
    auto take = [&](std::pair<int, int>&& item) {
        ordered = ordered && item.second == next[item.first];
        next[item.first] = item.second + 1;
        ++total;
    };
    while (total < kPosters * kItems) box.TakeAll(take);
    for (std::thread& poster : posters) poster.join();
    box.TakeAll(take);
    EXPECT_TRUE(ordered);
    EXPECT_EQ(total, kPosters * kItems);
}

TEST(QZPostBox, ItemsNeverTakenAreFreedWithTheBox) {
    auto shared = std::make_shared<int>(7);
    {
        QZPostBox<std::shared_ptr<int>> box;
        box.Post(shared);
        box.Post(shared);
        EXPECT_EQ(shared.use_count(), 3);
    }
    EXPECT_EQ(shared.use_count(), 1);
}

} // namespace
} // namespace QZSIPAPI
