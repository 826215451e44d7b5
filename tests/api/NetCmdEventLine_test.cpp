// A piece built from its parts must give the line its printf format gives,
// cut the same way: at the piece's and the line's limits, never inside a
// UTF-8 character, with outside text cleaned as SanitizeEventValue does.
#include <gtest/gtest.h>

#include <string>

#include "api/NetCmdEventLine.h"
#include "api/netcmd_events.h"

namespace {

using namespace QZAPI;

struct Case {
    const char* name;
    std::string prefix; // already on the line
    std::string value;  // outside text
    int64_t number;
    size_t limit;
};

std::string Printed(const Case& c) {
    NetCmdEventLine line;
    if (!c.prefix.empty()) line.Add("%s", c.prefix.c_str());
    line.AddCut(c.limit, "Offered CH %lld|Caller %s", static_cast<long long>(c.number),
                SanitizeEventValue(c.value.c_str()).c_str());
    return std::string(line.Text(), line.Length());
}

std::string Built(const Case& c) {
    NetCmdEventLine line;
    if (!c.prefix.empty()) line.AddPiece(NetCmdEventPiece().Text(c.prefix));
    line.AddPiece(NetCmdEventPiece()
                      .Text("Offered CH ")
                      .Number(c.number)
                      .Text("|Caller ")
                      .Clean(c.value.c_str()),
                  c.limit);
    return std::string(line.Text(), line.Length());
}

TEST(NetCmdEventPieceTest, GivesTheTextAndCutOfItsFormat) {
    const std::string euro = "\xE2\x82\xAC"; // three bytes
    std::string euros;
    for (int i = 0; i < 400; ++i) euros += euro;
    const Case cases[] = {
        {"plain", "", "alice <sip:a@b>", 1, NetCmdEventLine::kMaxLine},
        {"negative and wide numbers", "", "x", -2147483648LL, NetCmdEventLine::kMaxLine},
        {"unsafe bytes", "", "a|b\r\nc\x7F\x01" "d", 7, NetCmdEventLine::kMaxLine},
        {"empty value", "", "", 0, NetCmdEventLine::kMaxLine},
        {"cut at the field limit", "", std::string(600, 'x'), 3, 255},
        {"field limit inside a character", "", euros, 3, 254},
        {"piece longer than a piece holds", "", std::string(2000, 'y'), 3,
         NetCmdEventLine::kMaxLine},
        {"line full", std::string(1000, 'p'), euros, 12, NetCmdEventLine::kMaxLine},
        {"line full inside a character", std::string(1001, 'p'), euros, 12, 255},
        {"no room at all", std::string(1022, 'p'), "z", 1, NetCmdEventLine::kMaxLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Built(c), Printed(c));
    }
}

TEST(NetCmdEventPieceTest, CleansEveryByteAtEveryPlace) {
    // Values are cleaned eight bytes at a time: every byte value at every
    // place of a word (and of the tail after the last whole word).
    for (int byte = 1; byte < 256; ++byte) {
        for (size_t at = 0; at < 19; ++at) {
            std::string text(19, 'x');
            text[at] = static_cast<char>(byte);
            EXPECT_EQ(NetCmdEventPiece().Clean(text.c_str()).View(),
                      SanitizeEventValue(text.c_str()))
                << "byte " << byte << " at " << at;
        }
    }
}

TEST(NetCmdEventPieceTest, NullTextIsEmpty) {
    EXPECT_EQ(NetCmdEventPiece().Text("a").Clean(nullptr).Text("b").View(), "ab");
}

} // namespace
