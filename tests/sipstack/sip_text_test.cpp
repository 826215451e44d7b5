// The line cutter of the parser: where a line ends (folding, the empty line
// that ends the header part, a last line without LF) and whether it needs
// normalising. A line said to be plain must read the same as normalised,
// so each case is checked against NormaliseLine as well.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "sipstack/sip_text.h"

namespace {

using namespace QZSIPAPI;

struct LineCase {
    const char* name;
    std::string text;
    size_t pos;
    bool folding;
    size_t end;
    bool plain;
};

// Lines of both sizes: the long ones are read sixteen bytes at a time.
const std::string kLong = "Via: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bK-524287-1";

const LineCase kCases[] = {
    {"short plain", "To: b\r\nFrom: a\r\n", 0, true, 7, true},
    {"long plain", kLong + "\r\nX: y\r\n", 0, true, kLong.size() + 2, true},
    {"bare LF", kLong + "\nX: y\n", 0, true, kLong.size() + 1, true},
    {"second line", "To: b\r\nFrom: a\r\n", 7, true, 16, true},
    {"no LF at the end", kLong, 0, true, kLong.size(), true},
    {"folded", "Subject: a\r\n  b\r\nX: y\r\n", 0, true, 17, false},
    {"folded with tab, long", kLong + "\r\n\t;rport\r\n\r\n", 0, true, kLong.size() + 11, false},
    {"start line is never folded", "OPTIONS sip:x SIP/2.0\r\n v: y\r\n", 0, false, 23, true},
    {"empty line is never continued", "\r\n  body\r\n", 0, true, 2, true},
    {"two blanks", "To:  b\r\n", 0, true, 8, false},
    {"two blanks, long", "Via: SIP/2.0/UDP  192.0.2.1:5060;branch=z9hG4bK-524287-1\r\n", 0, true,
     58, false},
    {"blank before the line end", kLong + " \r\n", 0, true, kLong.size() + 3, false},
    {"blank at the end of the text", "To: b ", 0, true, 6, false},
    {"tab", "To:\tb\r\n", 0, true, 7, false},
    {"tab, long", "Contact: <sip:alice@192.0.2.1:5060;transport=udp>\t;q=1\r\n", 0, true, 56,
     false},
    {"CR alone", "To: a\rb\r\n", 0, true, 9, false},
    {"CR alone, long", "Call-ID: 0123456789abcdef\r0123456789abcdef@host\r\n", 0, true, 49,
     false},
    {"CR CR LF", "To: b\r\r\n", 0, true, 8, false},
    {"leading blank", " To: b\r\n", 0, true, 8, false},
};

TEST(SipLineScan, Table) {
    std::string scratch;
    for (const LineCase& c : kCases) {
        bool plain = !c.plain;
        const size_t end = siptext::ScanLine(c.text, c.pos, c.folding, plain);
        EXPECT_EQ(end, c.end) << c.name;
        EXPECT_EQ(plain, c.plain) << c.name;
        const std::string_view raw = std::string_view(c.text).substr(c.pos, end - c.pos);
        if (plain) {
            EXPECT_EQ(siptext::NormaliseLine(raw, scratch), siptext::StripLineEnd(raw)) << c.name;
        }
    }
}

// Every split of a long line across the sixteen-byte steps: an odd
// character is found wherever it stands.
TEST(SipLineScan, OddCharacterAtEveryPosition) {
    std::string scratch;
    for (const char* odd : {"\t", "  ", "\r", " \r\n"}) {
        for (size_t at = 1; at + 1 < kLong.size(); ++at) {
            std::string text = kLong;
            text.insert(at, odd);
            text += "\r\nNext: x\r\n";
            bool plain = true;
            const size_t end = siptext::ScanLine(text, 0, true, plain);
            const std::string_view raw = std::string_view(text).substr(0, end);
            const bool changes = siptext::NormaliseLine(raw, scratch) != siptext::StripLineEnd(raw);
            EXPECT_EQ(plain, !changes) << "odd " << int(odd[0]) << " at " << at;
            if (std::string_view(odd) != " \r\n") {
                EXPECT_EQ(end, text.size() - 9) << "odd " << int(odd[0]) << " at " << at;
            }
        }
    }
}

}  // namespace
