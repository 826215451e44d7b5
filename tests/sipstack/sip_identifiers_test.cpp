// Formats and ranges of the identifiers the stack makes.

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>
#include <unordered_set>
#include <vector>

#include "sipstack/sip_identifiers.h"

namespace {

using namespace QZSIPAPI;

// Generated identifiers are matched against regular expressions for their shape, collected in sets
// to show that none repeats, and checked for range and for fit into a fixed buffer. Since the
// values are random, each property is tested over many rounds; the load test adds a second thread
// calling the same generators.
TEST(SipIdentifiers, BranchHasTheMagicCookieNumbersAndLetters) {
    const std::regex shape("z9hG4bK[0-9]+l[0-9]+l[A-Za-z]{1,10}[0-9]+l[0-9]+l[A-Za-z]{1,10}");
    for (int i = 0; i < 50; ++i) EXPECT_TRUE(std::regex_match(MakeViaBranch(), shape));
}

TEST(SipIdentifiers, CallIdIsLettersNumbersLetters) {
    const std::regex shape("[A-Za-z]{1,10}[0-9]+l[0-9]+l[0-9]+l[0-9]+l[A-Za-z]{1,10}");
    for (int i = 0; i < 50; ++i) EXPECT_TRUE(std::regex_match(MakeCallId(), shape));
}

TEST(SipIdentifiers, TagIsFourNumbersAndIdentifiersDoNotRepeat) {
    std::set<std::string> seen;
    for (int i = 0; i < 300; ++i) {
        const std::string tag = MakeSipTag();
        EXPECT_TRUE(std::regex_match(tag, std::regex("[0-9]{4,20}"))) << tag;
        seen.insert(tag);
        seen.insert(MakeViaBranch());
    }
    // Tags and branches share one set: 300 rounds of two make 600, and any repeat would lower the
    // count.
    EXPECT_EQ(600u, seen.size());
}

// Made as fast as a busy server makes them, from two threads at once: the
// random letters alone are often a single letter on each side.
TEST(SipIdentifiers, CallIdsAndBranchesDoNotRepeatUnderLoad) {
    constexpr int kEach = 50000;
    std::vector<std::string> made[2];
    auto make = [](std::vector<std::string>& out) {
        out.reserve(2 * kEach);
        for (int i = 0; i < kEach; ++i) {
            out.push_back(MakeCallId());
            out.push_back(MakeViaBranch());
        }
    };
    // std::thread copies its arguments, so std::ref is needed for the thread to fill made[1]
    // itself.
    std::thread other(make, std::ref(made[1]));
    make(made[0]);
    // The join must come before the loop below, which reads the other thread's list.
    other.join();
    std::unordered_set<std::string> seen;
    for (const auto& list : made) {
        for (const std::string& id : list) EXPECT_TRUE(seen.insert(id).second) << id;
    }
}

TEST(SipIdentifiers, BufferFormsAreCutAndTerminated) {
    char buffer[12];
    MakeViaBranch(buffer, sizeof buffer);
    // Twelve bytes leave room for 11 characters and the terminator.
    EXPECT_EQ(11u, std::string(buffer).size());
    EXPECT_EQ(0, std::string(buffer).rfind("z9hG4bK", 0));
}

TEST(SipIdentifiers, RandomValuesAndStartCSeqStayInRange) {
    for (int i = 0; i < 5000; ++i) {
        const int32_t value = SipRandom15();
        EXPECT_GE(value, 0);
        EXPECT_LE(value, 32767);
        const uint32_t cseq = DialogStartCSeq();
        EXPECT_GE(cseq, 1000u);
        EXPECT_LE(cseq, 9000u);
    }
}

}  // namespace
