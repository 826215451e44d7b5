// The flat hash index keeps every hash it was given until it is erased,
// also across wrapped probe runs and growth; the expiring store finds the
// oldest entry of a key and drops entries oldest first.

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>

#include "sipstack/sip_expiring_store.h"
#include "sipstack/sip_hash_index.h"

namespace {

using namespace QZSIPAPI;

// Many hashes share the first and the last few home slots (the low bits),
// so runs are long, wrap around the end of the array into the slots of
// other homes and are cut by erasures in their middle.
TEST(SipHashIndex, AgreesWithAMapUnderInsertsAndErasures) {
    sip_hash_index<uint64_t> index;
    std::unordered_map<uint64_t, uint64_t> reference;
    std::mt19937_64 random(7);
    for (int step = 0; step < 200000; ++step) {
        const uint64_t end = random() % 2 ? 0x7FF8 : 0;
        const uint64_t hash = ((random() % 64) << 40) | end | (random() % 8) | (1ull << 63);
        const bool erase = random() % 3 == 0;
        if (erase) {
            EXPECT_EQ(reference.erase(hash) == 1, index.Erase(hash));
        } else {
            bool added = false;
            uint64_t& value = index.Insert(hash, step, added);
            const auto [kept, inserted] = reference.try_emplace(hash, step);
            ASSERT_EQ(inserted, added);
            ASSERT_EQ(kept->second, value);
        }
        ASSERT_EQ(reference.size(), index.Count());
        if (step % 1000 == 0) {
            for (const auto& [key, value] : reference) {
                const uint64_t* found = index.Find(key);
                ASSERT_NE(nullptr, found);
                EXPECT_EQ(value, *found);
            }
        }
    }
    for (const auto& [key, value] : reference) EXPECT_TRUE(index.Erase(key));
    EXPECT_EQ(0u, index.Count());
    EXPECT_EQ(nullptr, index.Find((1ull << 63) | 0x7FF8));
}

TEST(SipHashIndex, AHashOfZeroIsKeptLikeAnyOther) {
    sip_hash_index<int> index;
    bool added = false;
    index.Insert(0, 5, added);
    EXPECT_TRUE(added);
    ASSERT_NE(nullptr, index.Find(0));
    EXPECT_EQ(5, *index.Find(0));
    EXPECT_TRUE(index.Erase(0));
    EXPECT_EQ(nullptr, index.Find(0));
}

using Key = std::array<std::string_view, 2>;

TEST(SipExpiringStore, FindsTheOldestEntryOfAKeyAndDropsOldestFirst) {
    sip_expiring_store<int> store(3);
    store.Push(Key{"call", "a"}, 1, 10);
    store.Push(Key{"call", "b"}, 2, 11);
    store.Push(Key{"call", "a"}, 3, 12);
    ASSERT_NE(nullptr, store.Find(Key{"call", "a"}));
    EXPECT_EQ(1, *store.Find(Key{"call", "a"}));
    // Parts are told apart: "ca" + "lla" is not "call" + "a".
    EXPECT_EQ(nullptr, store.Find(Key{"ca", "lla"}));
    EXPECT_EQ(nullptr, store.Find(Key{"call", ""}));

    store.Push(Key{"other", "c"}, 4, 13);  // full: the first entry goes
    EXPECT_EQ(3u, store.Count());
    ASSERT_NE(nullptr, store.Find(Key{"call", "a"}));
    EXPECT_EQ(3, *store.Find(Key{"call", "a"}));

    store.Expire(12);  // 11 and 12 are over
    EXPECT_EQ(1u, store.Count());
    EXPECT_EQ(nullptr, store.Find(Key{"call", "a"}));
    EXPECT_EQ(nullptr, store.Find(Key{"call", "b"}));
    ASSERT_NE(nullptr, store.Find(Key{"other", "c"}));

    store.Clear();
    EXPECT_EQ(nullptr, store.Find(Key{"other", "c"}));
    store.Push(Key{"call", "a"}, 5, 20);
    ASSERT_NE(nullptr, store.Find(Key{"call", "a"}));
    EXPECT_EQ(5, *store.Find(Key{"call", "a"}));
}

// The first entry of a key stays the one found; a full store still drops
// its oldest for a new key.
TEST(SipExpiringStore, PushIfAbsentKeepsTheFirstEntryOfAKey) {
    sip_expiring_store<int> store(2);
    EXPECT_TRUE(store.PushIfAbsent(Key{"call", "a"}, 1, 10));
    EXPECT_FALSE(store.PushIfAbsent(Key{"call", "a"}, 2, 11));
    EXPECT_EQ(1u, store.Count());
    EXPECT_EQ(1, *store.Find(Key{"call", "a"}));
    EXPECT_TRUE(store.PushIfAbsent(Key{"call", "b"}, 3, 12));
    EXPECT_TRUE(store.PushIfAbsent(Key{"call", "c"}, 4, 13));  // full: "a" goes
    EXPECT_EQ(nullptr, store.Find(Key{"call", "a"}));
    EXPECT_TRUE(store.PushIfAbsent(Key{"call", "a"}, 5, 14));
    EXPECT_EQ(5, *store.Find(Key{"call", "a"}));
}

}  // namespace
