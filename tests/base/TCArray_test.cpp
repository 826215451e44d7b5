// Checks the record array: indexes, real C++ records (strings), growth that
// keeps records, and the byte-limit refusal reported as -1.
#include "base/TCArray.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using QZAPI::TCArray;

TEST(TCArray, AddAndGetAt) {
    TCArray<int> array(2);
    EXPECT_EQ(array.Add(10), 0);
    EXPECT_EQ(array.Add(20), 1);
    EXPECT_EQ(array.Add(30), 2);  // grows
    EXPECT_EQ(array.GetCount(), 3);
    ASSERT_NE(array.GetAt(2), nullptr);
    EXPECT_EQ(*array.GetAt(0), 10);
    EXPECT_EQ(*array.GetAt(2), 30);
    EXPECT_EQ(array.GetAt(3), nullptr);
    EXPECT_EQ(array.GetAt(-1), nullptr);
}

TEST(TCArray, HoldsRealStringsAcrossGrowth) {
    TCArray<std::string> files(1);
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(files.Add("fax-" + std::to_string(i) + std::string(40, 'x')), i);
    EXPECT_EQ(*files.GetAt(39), "fax-39" + std::string(40, 'x'));
    files.Clear();
    EXPECT_EQ(files.GetCount(), 0);
    EXPECT_EQ(files.Add("again"), 0);
    EXPECT_EQ(*files.GetAt(0), "again");
}

TEST(TCArray, RefusalIsMinusOneAndKeepsRecords) {
    TCArray<int64_t> array(2, 4 * sizeof(int64_t));  // 2 hold, 4 would reach the limit
    EXPECT_EQ(array.Add(1), 0);
    EXPECT_EQ(array.Add(2), 1);
    EXPECT_EQ(array.Add(3), -1);
    EXPECT_EQ(array.GetCount(), 2);
    EXPECT_EQ(*array.GetAt(1), 2);
}

TEST(TCArray, TimedLock) {
    TCArray<int> array;
    ASSERT_TRUE(array.Lock(0));
    EXPECT_EQ(array.Add(5), 0);  // recursive
    array.Unlock();
}

}  // namespace
