// Checks the pointer array: range checks, find/remove, insert clamping,
// growth past the initial capacity and the refusal at the byte limit.
#include "base/CPtArray.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using QZAPI::CPtArray;

// Makes a recognisable pointer from a number. It must never be dereferenced; the tests start at 1
// because P(0) would look like the null that signals failure.
void* P(uintptr_t n) { return reinterpret_cast<void*>(n); }

TEST(CPtArray, OutOfRangeGivesNullAndChangesNothing) {
    // Room for four but only one element: index 1 lies inside the capacity and outside the count,
    // so the checks must go by the count.
    CPtArray array(4, true);
    ASSERT_EQ(array.Add(P(1)), 0);
    EXPECT_EQ(array.GetAt(1), nullptr);
    EXPECT_EQ(array.GetAt(-1), nullptr);
    EXPECT_EQ(array.SetAt(1, P(9)), nullptr);
    EXPECT_EQ(array.SetAt(-1, P(9)), nullptr);
    EXPECT_EQ(array.RemoveAt(1), nullptr);
    EXPECT_EQ(array.GetCount(), 1);
    // On success SetAt hands back the pointer it replaced.
    EXPECT_EQ(array.SetAt(0, P(2)), P(1));
    EXPECT_EQ(array.GetAt(0), P(2));
}

TEST(CPtArray, FindRemoveAndShift) {
    CPtArray array(false);
    for (uintptr_t i = 1; i <= 4; ++i)
        array.Add(P(i));
    int32_t index = -1;
    EXPECT_TRUE(array.Find(P(3), &index));
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(array.Find(P(7), &index));
    // The rest move down: 1,2,3,4 becomes 2,3,4, and removing 3 leaves 2,4.
    EXPECT_EQ(array.RemoveAt(0), P(1));
    EXPECT_TRUE(array.Remove(P(3)));
    EXPECT_FALSE(array.Remove(P(3)));
    ASSERT_EQ(array.GetCount(), 2);
    EXPECT_EQ(array.GetAt(0), P(2));
    EXPECT_EQ(array.GetAt(1), P(4));
}

TEST(CPtArray, InsertClampsItsIndex) {
    // A capacity of 1 makes the inserts grow the array as well as shift it. The content goes from
    // 2 to 2,3, then 1,2,3, then 1,9,2,3.
    CPtArray array(1, false);
    EXPECT_EQ(array.InsertAt(P(2), 0), 0);
    EXPECT_EQ(array.InsertAt(P(3), 99), 1);   // beyond the count appends
    EXPECT_EQ(array.InsertAt(P(1), -5), 0);   // below 0 goes first
    EXPECT_EQ(array.InsertAt(P(9), 1), 1);
    const void* expected[] = {P(1), P(9), P(2), P(3)};
    ASSERT_EQ(array.GetCount(), 4);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(array.GetAt(i), expected[i]);
}

TEST(CPtArray, NegativeCapacityMeansDefaultAndGrowthKeepsElements) {
    CPtArray array(-1, true);
    // Storing i + 1 keeps null out of the array, so a lost element cannot pass for a stored one.
    for (uintptr_t i = 0; i < 3000; ++i)
        ASSERT_EQ(array.Add(P(i + 1)), static_cast<int32_t>(i));
    for (int32_t i = 0; i < 3000; ++i)
        ASSERT_EQ(array.GetAt(i), P(static_cast<uintptr_t>(i) + 1));
}

TEST(CPtArray, RefusesGrowthAtTheByteLimit) {
    // 4 pointers hold below 64 bytes; 8 would reach it.
    CPtArray array(2, false, 8 * sizeof(void*));
    for (uintptr_t i = 1; i <= 4; ++i)
        ASSERT_GE(array.Add(P(i)), 0);
    // The fifth element would need the step from 4 to 8 pointers. Add, InsertAt and SetSize all
    // refuse it, and the four elements stay in place.
    EXPECT_EQ(array.Add(P(5)), -1);
    EXPECT_EQ(array.InsertAt(P(5), 0), -1);
    EXPECT_FALSE(array.SetSize(5));
    EXPECT_EQ(array.GetCount(), 4);
    EXPECT_EQ(array.GetAt(0), P(1));
}

TEST(CPtArray, SetSizeRaisesWithNullsAndNeverShrinks) {
    CPtArray array(2, false);
    array.Add(P(1));
    EXPECT_TRUE(array.SetSize(5));
    EXPECT_EQ(array.GetCount(), 5);
    EXPECT_EQ(array.GetAt(0), P(1));
    EXPECT_EQ(array.GetAt(4), nullptr);
    // Asking for less than the count succeeds but changes nothing, so the nulls from the earlier
    // raise stay.
    EXPECT_TRUE(array.SetSize(1));
    EXPECT_EQ(array.GetCount(), 5);
}

TEST(CPtArray, LockIsRecursiveAndHeldAcrossAWalk) {
    CPtArray array(true);
    array.Add(P(1));
    ASSERT_TRUE(array.Lock());
    EXPECT_EQ(array.GetAt(0), P(1));  // nested lock inside the walk
    // -2 is neither an index nor the -1 of a refused Add, so it shows that the call has not
    // returned.
    int32_t added = -2;
    std::thread other([&] { added = array.Add(P(2)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(added, -2);  // still waiting for the walk
    array.Unlock();
    // Joining first makes the plain integer ready to read; it then holds 1, the index behind the
    // first element.
    other.join();
    EXPECT_EQ(added, 1);
}

}  // namespace
