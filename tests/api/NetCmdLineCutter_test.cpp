// Line cutting of one connection: whole lines only, in order, with the
// limits on length and content.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/NetCmdLineCutter.h"

namespace {

using QZAPI::NetCmdLineCutter;
using Lines = std::vector<std::string>;

struct Cut {
    Lines lines;
    std::vector<NetCmdLineCutter::Drop> drops;
};

// Copies each delivered view into a string, so the result does not depend on how long the view
// stays valid. The cutter belongs to the caller and keeps its unfinished bytes from one call to
// the next.
Cut Feed(NetCmdLineCutter& cutter, const std::vector<std::string>& reads) {
    Cut cut;
    for (const std::string& bytes : reads)
        cutter.Feed(
            bytes, [&](std::string_view line) { cut.lines.emplace_back(line); },
            [&](NetCmdLineCutter::Drop why) { cut.drops.push_back(why); });
    return cut;
}

TEST(NetCmdLineCutter, CutsWholeLinesInOrder) {
    struct Case {
        std::vector<std::string> reads;
        Lines lines;
    };
    const Case cases[] = {
        {{"A\nB\n"}, {"A", "B"}},
        {{"Get", "Status", "\n"}, {"GetStatus"}},
        {{"A\r\n", "B\r\r\n"}, {"A", "B\r"}}, // one CR only
        {{"  A  |x  \n"}, {"A  |x"}},
        {{"   \n", "\n", "\r\n"}, {}},
        {{"A"}, {}}, // unfinished: kept
    };
    for (const Case& c : cases) {
        // A new cutter for each case, since bytes kept from an unfinished line would run into the
        // next case.
        NetCmdLineCutter cutter;
        EXPECT_EQ(Feed(cutter, c.reads).lines, c.lines);
    }
}

TEST(NetCmdLineCutter, DropsALineWithANulByte) {
    NetCmdLineCutter cutter;
    // The explicit length 3 keeps the bytes after the NUL in the string. `C` still belongs to the
    // spoiled line, which ends at the first line feed, so D is the first line delivered.
    const Cut cut = Feed(cutter, {std::string("A\0B", 3), "C\nD\n"});
    EXPECT_EQ(cut.lines, Lines{"D"});
    EXPECT_EQ(cut.drops, std::vector<NetCmdLineCutter::Drop>{NetCmdLineCutter::Drop::Nul});
}

TEST(NetCmdLineCutter, DropsAnOverLongLineUpToItsLineFeedAndReportsItOnce) {
    NetCmdLineCutter cutter;
    // Ten reads bring 5000 bytes without a line feed, yet one drop is reported, not one per read.
    std::vector<std::string> reads(10, std::string(500, 'x'));
    reads.push_back("x\nGetStatus\n");
    const Cut cut = Feed(cutter, reads);
    EXPECT_EQ(cut.lines, Lines{"GetStatus"});
    EXPECT_EQ(cut.drops, std::vector<NetCmdLineCutter::Drop>{NetCmdLineCutter::Drop::TooLong});
    EXPECT_EQ(cutter.PendingBytes(), 0u);
}

TEST(NetCmdLineCutter, KeepsALineOfExactlyTheLimit) {
    NetCmdLineCutter cutter;
    const std::string longest(NetCmdLineCutter::kMaxLine, 'y');
    EXPECT_EQ(Feed(cutter, {longest, "\n"}).lines, Lines{longest});
    // The limit does not count the line feed. One byte more is dropped, on the same cutter that
    // has just delivered a full line.
    const Cut over = Feed(cutter, {longest + "y\n"});
    EXPECT_TRUE(over.lines.empty());
    EXPECT_EQ(over.drops.size(), 1u);
}

} // namespace
