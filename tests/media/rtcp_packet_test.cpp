// RTCP compound packets: what the writer makes the parser reads back, and
// malformed compounds are refused whole before any content is handed on.
#include "media/rtp/rtcp_packet.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace qzrtp;

// Writes each callback as text in the order it came, so one comparison checks both content and
// order. sr and block keep only the last report and block seen.
struct Recorder : RtcpHandler {
    std::vector<std::string> events;
    RtcpSenderInfo sr;
    RtcpReportBlock block;
    void OnSenderReport(uint32_t ssrc, const RtcpSenderInfo& info) override {
        events.push_back("SR " + std::to_string(ssrc));
        sr = info;
    }
    void OnReceiverReport(uint32_t ssrc) override { events.push_back("RR " + std::to_string(ssrc)); }
    void OnReportBlock(uint32_t, const RtcpReportBlock& b) override {
        events.push_back("block " + std::to_string(b.ssrc));
        block = b;
    }
    void OnSdesItem(uint32_t ssrc, uint8_t type, std::string_view text) override {
        // The text is only a view, so it is copied: ParseExact frees its packet buffer before a
        // test looks at the events.
        events.push_back("sdes " + std::to_string(ssrc) + " " + std::to_string(type) + " " +
                         std::string(text));
    }
    void OnBye(uint32_t ssrc) override { events.push_back("bye " + std::to_string(ssrc)); }
};

// Parses from a heap block of exactly the packet's size. A vector may have spare capacity behind
// its data, while a read past this block leaves the allocation, where a memory checker can catch
// it. Empty input is passed as null with length 0.
RtcpParseResult ParseExact(const std::vector<uint8_t>& bytes, Recorder& r) {
    auto exact = std::make_unique<uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), exact.get());
    return ParseRtcpCompound(bytes.empty() ? nullptr : exact.get(), bytes.size(), &r);
}

TEST(RtcpPacket, SenderReportRoundTrip) {
    RtcpCompoundWriter w;
    RtcpSenderInfo info;
    info.ntp_timestamp = 0x0102030405060708ull;
    info.rtp_timestamp = 160000;
    info.packet_count = 50;
    info.octet_count = 8000;
    // The report must be begun before its blocks are added, and it comes first because a compound
    // has to start with an SR or RR.
    w.BeginSenderReport(7, info);
    RtcpReportBlock b;
    b.ssrc = 9;
    b.fraction_lost = 64;
    // The field is a signed 24-bit number, sent as FF FF FD. Without sign extension the parser
    // would return 16777213.
    b.cumulative_lost = -3;
    // The upper 16 bits count sequence wraps: one wrap, then sequence 5.
    b.highest_sequence = 0x10005;
    b.jitter = 12;
    // The middle 32 bits of the NTP timestamp above, the form in which a report block refers to a
    // sender report.
    b.last_sr = 0x03040506;
    // The unit is 1/65536 second, so this is one second.
    b.delay_since_last_sr = 65536;
    w.AddReportBlock(b);
    w.AddCname(7, "abc");
    w.AddBye(7, "done");
    ASSERT_EQ(w.Length() % 4, 0u);

    Recorder r;
    ASSERT_EQ(ParseExact(std::vector<uint8_t>(w.Data(), w.Data() + w.Length()), r),
              RtcpParseResult::kOk);
    // The 1 after the SSRC is the item type of a CNAME. The reason "done" does not appear, as
    // OnBye is given only the SSRC.
    const std::vector<std::string> expected = {"SR 7", "block 9", "sdes 7 1 abc", "bye 7"};
    EXPECT_EQ(r.events, expected);
    EXPECT_EQ(r.sr.ntp_timestamp, info.ntp_timestamp);
    EXPECT_EQ(r.sr.rtp_timestamp, 160000u);
    EXPECT_EQ(r.sr.packet_count, 50u);
    EXPECT_EQ(r.sr.octet_count, 8000u);
    EXPECT_EQ(r.block.fraction_lost, 64);
    EXPECT_EQ(r.block.cumulative_lost, -3);
    EXPECT_EQ(r.block.highest_sequence, 0x10005u);
    EXPECT_EQ(r.block.last_sr, 0x03040506u);
    EXPECT_EQ(r.block.delay_since_last_sr, 65536u);
}

TEST(RtcpPacket, ReceiverReportWithLongCnameIsAligned) {
    // CNAME lengths around the 32-bit boundary each get their null item.
    for (size_t n = 1; n <= 9; ++n) {
        RtcpCompoundWriter w;
        w.BeginReceiverReport(1);
        const std::string cname(n, 'x');
        w.AddCname(1, cname);
        Recorder r;
        ASSERT_EQ(ParseExact(std::vector<uint8_t>(w.Data(), w.Data() + w.Length()), r),
                  RtcpParseResult::kOk)
            << n;
        ASSERT_EQ(r.events.size(), 2u);
        EXPECT_EQ(r.events[1], "sdes 1 1 " + cname);
    }
}

struct BadCase {
    const char* name;
    std::vector<uint8_t> bytes;
    RtcpParseResult expected;
};

TEST(RtcpPacket, RefusesMalformedCompounds) {
    // An empty RR: 81 c9 00 01 + SSRC.
    const std::vector<uint8_t> rr = {0x80, 0xc9, 0x00, 0x01, 0, 0, 0, 1};
    // Puts a valid report in front of the packet under test. Without it the compound would be
    // refused for its first packet and the fault in the tail would not be reached.
    auto plus = [&](std::vector<uint8_t> tail) {
        std::vector<uint8_t> b = rr;
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    // In the first byte 0x80 is the version, 0x20 the padding flag and the low five bits a count.
    // The length field is in 32-bit words minus one: 1 means 8 bytes, and the 5 in "length past
    // end" claims 24 bytes where only 8 exist. In "SDES chunk without end" the item fills the
    // chunk exactly, leaving no room for the closing null.
    const BadCase cases[] = {
        {"empty", {}, RtcpParseResult::kTooShort},
        {"three bytes", {0x80, 0xc9, 0}, RtcpParseResult::kTooShort},
        {"not aligned", {0x80, 0xc9, 0x00, 0x01, 0, 0, 0, 1, 0}, RtcpParseResult::kNotAligned},
        {"version 1", {0x40, 0xc9, 0x00, 0x01, 0, 0, 0, 1}, RtcpParseResult::kBadVersion},
        {"starts with SDES", {0x81, 0xca, 0x00, 0x01, 0, 0, 0, 1}, RtcpParseResult::kBadFirstPacket},
        {"first packet padded", {0xa0, 0xc9, 0x00, 0x01, 0, 0, 0, 4}, RtcpParseResult::kBadFirstPacket},
        {"length past end", {0x80, 0xc9, 0x00, 0x05, 0, 0, 0, 1}, RtcpParseResult::kLengthPastEnd},
        {"report block past end", {0x81, 0xc9, 0x00, 0x01, 0, 0, 0, 1}, RtcpParseResult::kReportPastEnd},
        {"SR shorter than sender info", {0x80, 0xc8, 0x00, 0x01, 0, 0, 0, 1},
         RtcpParseResult::kReportPastEnd},
        {"padding not on the last", plus({0xa1, 0xcb, 0x00, 0x01, 0, 0, 0, 4, 0x81, 0xcb, 0x00, 0x01, 0, 0, 0, 2}),
         RtcpParseResult::kPaddingNotLast},
        {"padding count 0", plus({0xa1, 0xcb, 0x00, 0x01, 0, 0, 0, 0}), RtcpParseResult::kBadPadding},
        {"padding larger than body", plus({0xa1, 0xcb, 0x00, 0x01, 0, 0, 0, 9}),
         RtcpParseResult::kBadPadding},
        {"SDES item past end", plus({0x81, 0xca, 0x00, 0x02, 0, 0, 0, 1, 1, 9, 'a', 'b'}),
         RtcpParseResult::kSdesPastEnd},
        {"SDES chunk without end", plus({0x81, 0xca, 0x00, 0x02, 0, 0, 0, 1, 1, 2, 'a', 'b'}),
         RtcpParseResult::kSdesPastEnd},
        {"SDES chunk count past end", plus({0x82, 0xca, 0x00, 0x02, 0, 0, 0, 1, 1, 1, 'a', 0}),
         RtcpParseResult::kSdesPastEnd},
        {"BYE count past end", plus({0x82, 0xcb, 0x00, 0x01, 0, 0, 0, 1}), RtcpParseResult::kByePastEnd},
        {"BYE reason past end", plus({0x81, 0xcb, 0x00, 0x02, 0, 0, 0, 1, 9, 'a', 'b', 'c'}),
         RtcpParseResult::kByePastEnd},
    };
    for (const BadCase& c : cases) {
        Recorder r;
        EXPECT_EQ(ParseExact(c.bytes, r), c.expected) << c.name;
        // The cases built with plus begin with a valid RR. A parser that reported packets while
        // still checking would leave "RR 1" here, so the whole compound has to be checked before
        // the first callback.
        EXPECT_TRUE(r.events.empty()) << c.name;  // nothing handed on from a bad compound
    }
}

TEST(RtcpPacket, SkipsAppAndUnknownPackets) {
    // The middle packet is an APP packet with a length field of 2, which is 12 bytes. The parser
    // has to step over exactly those to find the BYE.
    const std::vector<uint8_t> bytes = {0x80, 0xc9, 0x00, 0x01, 0, 0, 0, 1,  // RR
                                        0x80, 0xcc, 0x00, 0x02, 0, 0, 0, 1, 'n', 'a', 'm', 'e',
                                        0x81, 0xcb, 0x00, 0x01, 0, 0, 0, 1};  // BYE
    Recorder r;
    ASSERT_EQ(ParseExact(bytes, r), RtcpParseResult::kOk);
    const std::vector<std::string> expected = {"RR 1", "bye 1"};
    EXPECT_EQ(r.events, expected);
}

}  // namespace
