// The RTP header parser: every field of a full header, and each malformed
// form is refused without reading past the datagram (ASan checks the reads:
// each case is copied into a buffer of exactly its length).
#include "media/rtp/rtp_header.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using qzrtp::ParseRtpHeader;
using qzrtp::RtpHeaderView;
using qzrtp::RtpParseResult;

RtpParseResult ParseExact(const std::vector<uint8_t>& bytes, RtpHeaderView& view) {
    auto exact = std::make_unique<uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), exact.get());
    return ParseRtpHeader(bytes.empty() ? nullptr : exact.get(), bytes.size(), view);
}

TEST(RtpHeader, ParsesEveryField) {
    // V=2 P X CC=1, M PT=96, seq 0x1234, ts 0x01020304, ssrc 0xa1b2c3d4,
    // one CSRC, a one-word extension, 2 payload bytes, 3 padding bytes.
    const std::vector<uint8_t> bytes = {0xb1, 0xe0, 0x12, 0x34, 0x01, 0x02, 0x03, 0x04, 0xa1, 0xb2,
                                        0xc3, 0xd4, 0x00, 0x00, 0x00, 0x07, 0xbe, 0xde, 0x00, 0x01,
                                        0x11, 0x22, 0x33, 0x44, 0xaa, 0xbb, 0x00, 0x00, 0x03};
    auto exact = std::make_unique<uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), exact.get());
    RtpHeaderView v;
    ASSERT_EQ(ParseRtpHeader(exact.get(), bytes.size(), v), RtpParseResult::kOk);
    EXPECT_TRUE(v.marker);
    EXPECT_TRUE(v.has_extension);
    EXPECT_EQ(v.payload_type, 96);
    EXPECT_EQ(v.sequence, 0x1234);
    EXPECT_EQ(v.timestamp, 0x01020304u);
    EXPECT_EQ(v.ssrc, 0xa1b2c3d4u);
    ASSERT_EQ(v.csrc_count, 1);
    EXPECT_EQ(v.Csrc(0), 7u);
    EXPECT_EQ(v.Csrc(1), 0u);
    EXPECT_EQ(v.extension_id, 0xbede);
    EXPECT_EQ(v.extension_length, 4u);
    EXPECT_EQ(v.extension_data[0], 0x11);
    ASSERT_EQ(v.payload_length, 2u);
    EXPECT_EQ(v.payload[0], 0xaa);
    EXPECT_EQ(v.payload[1], 0xbb);
}

TEST(RtpHeader, EmptyPayloadIsValid) {
    const std::vector<uint8_t> bytes = {0x80, 0x00, 0, 1, 0, 0, 0, 0, 0, 0, 0, 9};
    RtpHeaderView v;
    ASSERT_EQ(ParseExact(bytes, v), RtpParseResult::kOk);
    EXPECT_EQ(v.payload_length, 0u);
}

struct BadCase {
    const char* name;
    std::vector<uint8_t> bytes;
    RtpParseResult expected;
};

TEST(RtpHeader, RefusesMalformedDatagrams) {
    const std::vector<uint8_t> fixed = {0x80, 0x00, 0, 1, 0, 0, 0, 0, 0, 0, 0, 9};
    auto with = [&](uint8_t first, std::vector<uint8_t> tail) {
        std::vector<uint8_t> b = fixed;
        b[0] = first;
        for (uint8_t t : tail) b.push_back(t);  // g++ 12 -O3 misreads insert of an empty range
        return b;
    };
    const BadCase cases[] = {
        {"empty", {}, RtpParseResult::kTooShort},
        {"eleven bytes", {0x80, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, RtpParseResult::kTooShort},
        {"version 1", with(0x40, {}), RtpParseResult::kBadVersion},
        {"version 3", with(0xc0, {}), RtpParseResult::kBadVersion},
        {"csrc count past end", with(0x82, {0, 0, 0, 1}), RtpParseResult::kCsrcPastEnd},
        {"csrc count 15, none there", with(0x8f, {}), RtpParseResult::kCsrcPastEnd},
        {"extension header cut", with(0x90, {0xbe, 0xde}), RtpParseResult::kExtensionPastEnd},
        {"extension length past end", with(0x90, {0xbe, 0xde, 0x00, 0x02, 1, 2, 3, 4}),
         RtpParseResult::kExtensionPastEnd},
        {"padding count 0", with(0xa0, {1, 2, 0}), RtpParseResult::kPaddingPastEnd},
        {"padding into the header", with(0xa0, {1, 2, 4}), RtpParseResult::kPaddingPastEnd},
        {"padding bit, nothing after header", with(0xa0, {}), RtpParseResult::kPaddingPastEnd},
        {"RTCP SR on the RTP port", {0x80, 0xc8, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0},
         RtpParseResult::kRtcpPayloadType},
    };
    for (const BadCase& c : cases) {
        RtpHeaderView v;
        EXPECT_EQ(ParseExact(c.bytes, v), c.expected) << c.name;
    }
}

TEST(RtpHeader, PaddingOfWholeRestIsValid) {
    // Padding may take everything after the header: an empty payload.
    const std::vector<uint8_t> bytes = {0xa0, 0x00, 0, 1, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 4};
    RtpHeaderView v;
    ASSERT_EQ(ParseExact(bytes, v), RtpParseResult::kOk);
    EXPECT_EQ(v.payload_length, 0u);
}

}  // namespace
