// STUN messages and server texts: the 28-byte request, the round trip of
// every attribute, the value rules of the parser (also on hostile sizes,
// under ASan) and the server-text table.

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "sipstack/stun_message.h"
#include "sipstack/stun_udp.h"

namespace {

using namespace QZSIPAPI;

// Writes the 20 header bytes by hand: type and body length with the high byte first, then an id of
// 0xA0 to 0xAF. The length is only a claim, since no body is added: Header(kStunBindingResponse,
// 4) promises 4 bytes that the datagram does not hold.
std::vector<uint8_t> Header(uint16_t type, size_t bodyLength) {
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type),
                                  static_cast<uint8_t>(bodyLength >> 8),
                                  static_cast<uint8_t>(bodyLength)};
    for (int i = 0; i < 16; ++i) bytes.push_back(static_cast<uint8_t>(0xA0 + i));
    return bytes;
}

// A message of one attribute with the given type and value bytes.
std::vector<uint8_t> WithAttribute(uint16_t type, const std::vector<uint8_t>& value,
                                   int lengthSkew = 0) {
    // The header length counts the 4 bytes of attribute head plus the real value, so it stays true
    // even when lengthSkew makes the attribute's own length false.
    std::vector<uint8_t> bytes = Header(kStunBindingResponse, 4 + value.size());
    // A negative skew becomes a huge size_t, but the unsigned sum wraps back: 4 value bytes with a
    // skew of -2 claim 2.
    const size_t claimed = value.size() + static_cast<size_t>(lengthSkew);
    bytes.insert(bytes.end(), {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type),
                               static_cast<uint8_t>(claimed >> 8), static_cast<uint8_t>(claimed)});
    bytes.insert(bytes.end(), value.begin(), value.end());
    return bytes;
}

// An address value laid out as a zero byte, the family, port 0x1388 (5000) and 192.0.2.7. A size
// below 8 cuts the tail off and a size above 8 leaves zeros behind it, which gives the parser a
// wrong length with otherwise good content.
std::vector<uint8_t> Address(uint8_t family, size_t size = 8) {
    const uint8_t head[8] = {0, family, 0x13, 0x88, 192, 0, 2, 7};
    std::vector<uint8_t> v(size, 0);
    std::copy_n(head, std::min<size_t>(size, sizeof head), v.begin());
    return v;
}

bool Parses(const std::vector<uint8_t>& bytes, StunMessage* out = nullptr) {
    // An exact-size copy, so ASan sees any read past the datagram.
    auto exact = std::make_unique<uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), exact.get());
    StunMessage message;
    const bool ok = StunParseMessage(exact.get(), bytes.size(), message, false);
    // The message is handed out even when parsing failed, so a caller must look at the result
    // before it uses the fields.
    if (out) *out = message;
    return ok;
}

// The 28 bytes are 20 of header, 4 of attribute head and 4 of value. Bytes 0-1 hold type 0x0001,
// 2-3 the body length 8, 4-19 the id, 20-21 attribute type 3, 22-23 its length 4, and the last
// byte of the value carries the flags.
TEST(StunMessage, RequestIsTwentyEightBytesWithItsChangeFlags) {
    struct Case {
        bool changePort, changeIp;
        // Port is 0x02 and IP is 0x04; asking for both must give their union, 0x06.
        uint8_t flags;
    } cases[] = {{false, false, 0}, {true, false, 0x02}, {false, true, 0x04}, {true, true, 0x06}};
    for (const Case& c : cases) {
        const StunTransactionId id = StunNewTransactionId(1);
        StunMessage request;
        StunBuildRequest(request, c.changePort, c.changeIp, id);
        uint8_t buffer[kStunMaxMessageSize];
        ASSERT_EQ(28u, StunEncodeMessage(request, buffer, sizeof buffer, false));
        EXPECT_EQ(0x00, buffer[0]);
        EXPECT_EQ(0x01, buffer[1]);
        EXPECT_EQ(0x00, buffer[2]);
        EXPECT_EQ(0x08, buffer[3]);
        EXPECT_TRUE(std::equal(id.begin(), id.end(), buffer + 4));
        EXPECT_EQ(0x00, buffer[20]);
        EXPECT_EQ(0x03, buffer[21]);
        EXPECT_EQ(0x04, buffer[23]);
        EXPECT_EQ(c.flags, buffer[27]);
    }
}

// The caller's number takes the first id byte and the other 15 must differ from call to call. The
// set drops duplicates, so a size of 100 proves that no two of the 100 ids were equal.
TEST(StunMessage, TransactionIdsAreWholeRandomNumbersWithTheTestFirst) {
    std::set<StunTransactionId> seen;
    for (int i = 0; i < 100; ++i) {
        const StunTransactionId id = StunNewTransactionId(11);
        EXPECT_EQ(11, id[0]);
        seen.insert(id);
    }
    EXPECT_EQ(100u, seen.size());
}

// Each attribute gets its own values, so an encoder or parser that swaps two address fields fails
// the comparison instead of passing by luck.
TEST(StunMessage, EveryAttributeSurvivesARoundTrip) {
    StunMessage m;
    m.msgType = kStunBindingResponse;
    m.id = StunNewTransactionId(1);
    m.hasMappedAddress = true, m.mappedAddress = {5060, 0xC0000207};
    m.hasSourceAddress = true, m.sourceAddress = {3478, 0x7F000002};
    m.hasChangedAddress = true, m.changedAddress = {3479, 0x7F000003};
    m.hasReflectedFrom = true, m.reflectedFrom = {4000, 0x01020304};
    m.hasXorMappedAddress = true, m.xorMappedAddress = {1, 2};
    m.hasSecondaryAddress = true, m.secondaryAddress = {9, 10};
    // Eight bytes, a multiple of four, because the parser refuses lengths such as 6 for a server
    // name.
    m.hasServerName = true, m.serverName.size = 8;
    std::copy_n("testsrv!", 8, m.serverName.value);
    // Class 4 and number 20 make error code 420; the last 4 is the length of the reason copied in
    // next.
    m.hasErrorCode = true, m.errorCode = {4, 20, {}, 4};
    std::copy_n("Oops", 4, m.errorCode.reason);
    // An odd count is chosen to force padding: three types take 6 bytes, so the encoder repeats
    // the last one (0x32) to reach 8, and the parser then reports four types.
    m.hasUnknownAttributes = true, m.unknownAttributes.numAttributes = 3;
    m.unknownAttributes.attrType[0] = 0x30, m.unknownAttributes.attrType[1] = 0x31;
    m.unknownAttributes.attrType[2] = 0x32;
    uint8_t buffer[kStunMaxMessageSize];
    const size_t length = StunEncodeMessage(m, buffer, sizeof buffer, false);
    ASSERT_GT(length, 20u);
    StunMessage back;
    ASSERT_TRUE(StunParseMessage(buffer, length, back, false));
    EXPECT_EQ(m.id, back.id);
    EXPECT_EQ(m.mappedAddress, back.mappedAddress);
    EXPECT_EQ(m.sourceAddress, back.sourceAddress);
    EXPECT_EQ(m.changedAddress, back.changedAddress);
    EXPECT_EQ(m.reflectedFrom, back.reflectedFrom);
    EXPECT_EQ(m.xorMappedAddress, back.xorMappedAddress);
    EXPECT_EQ(m.secondaryAddress, back.secondaryAddress);
    // The string comparison also needs a terminating zero after the 8 characters, which the
    // attribute on the wire does not carry.
    EXPECT_STREQ("testsrv!", back.serverName.value);
    EXPECT_EQ(4, back.errorCode.errorClass);
    EXPECT_EQ(20, back.errorCode.number);
    EXPECT_STREQ("Oops", back.errorCode.reason);
    EXPECT_EQ(4, back.unknownAttributes.numAttributes);  // padded to a multiple of 4
    EXPECT_EQ(0x32, back.unknownAttributes.attrType[3]);
    // A buffer one byte short refuses the whole message.
    EXPECT_EQ(0u, StunEncodeMessage(m, buffer, length - 1, false));
}

// Rows sit on both sides of each limit, so a limit that moves by one step fails by name. Most are
// a single attribute in a header of the right length; only the first and third rows get the
// datagram size itself wrong.
TEST(StunMessage, ParserKeepsEveryValueRule) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
    };
    // 261 is the longest error value accepted: 4 bytes ahead of the reason and 257 of reason. The
    // filler also lands in those first 4 bytes, and the row still expects success.
    const std::vector<uint8_t> reason261(261, 'r');
    // In the last two rows the attribute length disagrees with the datagram: one claims 12 bytes
    // where 8 follow, the other claims 2 of 4 and leaves 2 stray bytes, too few for another
    // attribute head.
    const std::vector<Case> cases = {
        {"19 bytes", std::vector<uint8_t>(19, 0), false},
        {"header only", Header(kStunBindingResponse, 0), true},
        {"header length longer than datagram", Header(kStunBindingResponse, 4), false},
        {"address of 8 bytes", WithAttribute(kStunAttrMappedAddress, Address(1)), true},
        {"address of 7 bytes", WithAttribute(kStunAttrMappedAddress, Address(1, 7)), false},
        {"address of 12 bytes", WithAttribute(kStunAttrChangedAddress, Address(1, 12)), false},
        {"ipv6 family", WithAttribute(kStunAttrMappedAddress, Address(2)), false},
        {"family 3", WithAttribute(kStunAttrSourceAddress, Address(3)), false},
        {"change request of 4", WithAttribute(kStunAttrChangeRequest, {0, 0, 0, 6}), true},
        {"change request of 3", WithAttribute(kStunAttrChangeRequest, {0, 0, 6}), false},
        {"integrity of 20", WithAttribute(kStunAttrMessageIntegrity, std::vector<uint8_t>(20)), true},
        {"integrity of 19", WithAttribute(kStunAttrMessageIntegrity, std::vector<uint8_t>(19)), false},
        {"error code of 3", WithAttribute(kStunAttrErrorCode, {0, 0, 4}), false},
        {"error code of 4", WithAttribute(kStunAttrErrorCode, {0, 0, 4, 0}), true},
        {"error code of 261", WithAttribute(kStunAttrErrorCode, reason261), true},
        {"error code of 262", WithAttribute(kStunAttrErrorCode, std::vector<uint8_t>(262)), false},
        {"string of 252", WithAttribute(kStunAttrUsername, std::vector<uint8_t>(252, 'u')), true},
        {"string of 256", WithAttribute(kStunAttrUsername, std::vector<uint8_t>(256, 'u')), false},
        {"string of 6", WithAttribute(kStunAttrServerName, std::vector<uint8_t>(6, 's')), false},
        {"unknown list of 16", WithAttribute(kStunAttrUnknownAttributes, std::vector<uint8_t>(16)), true},
        {"unknown list of 18", WithAttribute(kStunAttrUnknownAttributes, std::vector<uint8_t>(18)), false},
        {"unknown list of 6", WithAttribute(kStunAttrUnknownAttributes, std::vector<uint8_t>(6)), false},
        {"unknown type 0x0030", WithAttribute(0x0030, {1, 2, 3, 4}), true},
        {"unknown type 0x8001", WithAttribute(0x8001, {1, 2, 3, 4}), true},
        {"attribute past the end", WithAttribute(kStunAttrMappedAddress, Address(1), 4), false},
        {"attribute short of the end", WithAttribute(0x8001, {1, 2, 3, 4}, -2), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.ok, Parses(c.bytes)) << c.what;
}

// A value may be longer than the record can keep. Of the 257 reason characters 255 are stored,
// index 255 takes the terminating zero and the last two are dropped, while class and number stay
// intact.
TEST(StunMessage, ALongErrorReasonIsCutToTheRecord) {
    StunMessage m;
    std::vector<uint8_t> value(261, 'x');
    value[0] = value[1] = 0;
    value[2] = 4;
    value[3] = 20;
    ASSERT_TRUE(Parses(WithAttribute(kStunAttrErrorCode, value), &m));
    EXPECT_EQ(255, m.errorCode.sizeReason);
    EXPECT_EQ('\0', m.errorCode.reason[255]);
    EXPECT_EQ(4, m.errorCode.errorClass);
    EXPECT_EQ(20, m.errorCode.number);
}

TEST(StunServerText, PortsAndHostsFollowTheirRules) {
    struct Case {
        const char* text;
        bool ok;
        uint16_t port;
        uint32_t ip;
    } cases[] = {
        {"127.0.0.2", true, 3478, 0x7F000002},
        {"127.0.0.2:3478x", true, 3478, 0x7F000002},
        {"127.0.0.2:4000", true, 4000, 0x7F000002},
        {"127.0.0.2:1024", true, 1024, 0x7F000002},
        {"127.0.0.2:65534", true, 65534, 0x7F000002},
        {"127.0.0.2:", false, 0xFFFF, 0},
        {"127.0.0.2:1023", false, 0xFFFF, 0},
        {"127.0.0.2:65535", false, 0xFFFF, 0},
        {"localhost:5000", true, 5000, 0x7F000001},
        // A name that begins with a digit is looked up, never read as
        // 255.255.255.255.
        {"3stun.invalid", false, 0xFFFF, 0},
        {"", false, 0xFFFF, 0},
    };
    for (const Case& c : cases) {
        StunAddress address;
        EXPECT_EQ(c.ok, StunParseServerAddress(c.text, address)) << c.text;
        EXPECT_EQ(c.port, address.port) << c.text;
        // After a refusal only the port has a defined value to compare, so the ip column counts
        // for accepted rows alone.
        if (c.ok) {
            EXPECT_EQ(c.ip, address.addr) << c.text;
        }
    }
}

// 0x4000 is 16384 and 0x7FFF is 32767, both allowed. The ports are random, so 1000 draws sample
// the range rather than cover it.
TEST(StunRandom, PortsLieFrom16384To32767) {
    for (int i = 0; i < 1000; ++i) {
        const uint16_t port = StunRandomPort();
        EXPECT_GE(port, 0x4000);
        EXPECT_LE(port, 0x7FFF);
    }
}

}  // namespace
