// Random values for RTP starts: drawn in batches, each handed out once, so
// values across batch ends and across threads do not repeat.
#include "media/rtp/rtp_random.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

TEST(RtpRandom, ThousandsOfValuesOverManyBatchesAndTwoThreadsDoNotRepeat) {
    std::vector<uint32_t> mine;
    std::vector<uint32_t> theirs;
    std::thread other([&] {
        for (int i = 0; i < 2000; ++i) theirs.push_back(qzrtp::RandomU32());
    });
    for (int i = 0; i < 2000; ++i) mine.push_back(qzrtp::RandomU32());
    other.join();
    std::set<uint32_t> seen(mine.begin(), mine.end());
    seen.insert(theirs.begin(), theirs.end());
    // 4000 draws of 32 bits repeat by chance with a probability under 0.2 %;
    // allow one such collision.
    EXPECT_GE(seen.size(), 3999u);
}

}  // namespace
