// The channel-free rules of SIP DTMF: the RFC 2833 records of one digit
// (packet count and duration step from the frame time, marker and end bit
// each three times, the timestamp advanced by the whole event), and the
// in-band, RFC 2833 and SIP INFO receivers' key events.
#include "sip/dtmf_rules.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace QZSIPAPI;

// The duration is sent high byte first, in timestamp units: the bytes 0x03 0xC0 give 960.
uint32_t Duration(const RTPDTMFPacket& p) { return (p.payload[2] << 8) | p.payload[3]; }

TEST(Rfc2833Digit, DigitFiveWithTwentyMsFramesIsSixPacketsThenTwoFramesOfAudio) {
    // A 120 ms key in 20 ms frames makes 120 / 20 = 6 packets, and 20 ms at 8000 Hz is 160 units,
    // so the durations run 160, 320 and so on up to 960. Two records without payload follow.
    const std::vector<RTPDTMFPacket> r = BuildRfc2833Digit('5', 120, 20, 101);
    ASSERT_EQ(r.size(), 8u);
    uint32_t advance = 0;
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r[i].length, 4);
        EXPECT_EQ(r[i].payloadType, 101);
        EXPECT_EQ(r[i].payload[0], 5);
        // In the second byte 0x80 is the end bit and the low six bits are the volume, so 0x0A and
        // 0x8A are the same volume 10 without and with the end.
        EXPECT_EQ(r[i].payload[1], i == 5 ? 0x8A : 0x0A);
        EXPECT_EQ(Duration(r[i]), 160u * (i + 1));
        EXPECT_EQ(r[i].marker, i == 0 ? 1 : 0);
        // Only the first and the last packet are repeated, because losing the start or the end of
        // a key matters more than losing an update in between.
        EXPECT_EQ(r[i].repeat, i == 0 || i == 5 ? 3 : 1);
        advance += r[i].timestampIncrement;
    }
    // The six packets replace six frames: the next audio is 960 later.
    EXPECT_EQ(advance, 960u);
    EXPECT_EQ(r[6].length, 0);
    EXPECT_EQ(r[7].length, 0);
}

TEST(Rfc2833Digit, PacketCountAndStepFollowTheFrameTime) {
    struct Case {
        int keyMs, frameMs;
        size_t packets;
        uint32_t step;
    };
    // At 8 units per ms, 30 ms frames give 120 / 30 = 4 packets with a step of 240, and 10 ms
    // frames give 12 with a step of 80. A 10 ms key is shorter than its 20 ms frame and still gets
    // one whole packet of 160, which then carries both the marker and the end bit.
    for (const Case c : {Case{120, 30, 4, 240}, Case{120, 10, 12, 80}, Case{10, 20, 1, 160}}) {
        SCOPED_TRACE(c.frameMs);
        const std::vector<RTPDTMFPacket> r = BuildRfc2833Digit('#', c.keyMs, c.frameMs, 96);
        ASSERT_EQ(r.size(), c.packets + 2);
        EXPECT_EQ(r[0].payload[0], 11);
        EXPECT_EQ(Duration(r[c.packets - 1]), c.step * c.packets);
        // The last event packet carries the advance for the whole key, for example 4 * 240 = 960,
        // since the packets of one event share a timestamp.
        EXPECT_EQ(r[c.packets - 1].timestampIncrement, c.step * c.packets);
        EXPECT_EQ(r[c.packets - 1].payload[1], 0x8A);
        EXPECT_EQ(r[0].marker, 1);
    }
}

TEST(Rfc2833Digit, EventCodesAndANonDigitIsAPause) {
    EXPECT_EQ(Rfc2833EventCode('0'), 0);
    EXPECT_EQ(Rfc2833EventCode('*'), 10);
    EXPECT_EQ(Rfc2833EventCode('D'), 15);
    EXPECT_EQ(Rfc2833EventCode('X'), 16);
    EXPECT_EQ(Rfc2833EventCode(','), -1);
    EXPECT_EQ(Rfc2833EventCode('\0'), -1);
    const std::vector<RTPDTMFPacket> pause = BuildRfc2833Digit(',', 120, 20, 101);
    // A pause is just the two records without payload that also close a digit; no event packet
    // comes before them.
    ASSERT_EQ(pause.size(), 2u);
    EXPECT_EQ(pause[0].length + pause[1].length, 0);
}

// A telephone-event payload.
std::vector<uint8_t> Event(uint8_t code, bool end, uint16_t duration) {
    // Each cast keeps the low eight bits, so a duration of 320 (0x0140) becomes the bytes 0x01
    // 0x40.
    return {code, static_cast<uint8_t>(end ? 0x8A : 0x0A), static_cast<uint8_t>(duration >> 8),
            static_cast<uint8_t>(duration)};
}

TEST(Rfc2833Receiver, RepeatedEndPacketsWithOneSequenceGiveOneKeyUp) {
    QZRfc2833Receiver rx;
    std::vector<DTMFKeyEvent> all;
    // The timestamp stays at 5000 for every packet fed, the second press included; only sequence,
    // end bit, duration and arrival time vary.
    auto feed = [&](uint16_t seq, bool end, uint16_t duration, uint32_t now) {
        const auto p = Event(1, end, duration);
        for (const auto& e : rx.OnPacket(p.data(), 4, seq, 5000, now)) all.push_back(e);
    };
    // As the sipp sample capture of "1": 7984..7991, the three ends on 7991.
    for (uint16_t s = 7984; s < 7991; ++s) feed(s, false, static_cast<uint16_t>((s - 7984) * 320), 1000);
    // The first of the three closes the key. The other two find no key down and must add nothing.
    for (int i = 0; i < 3; ++i) feed(7991, true, 2240, 1300);
    // The key-up tick comes from the duration and not from the arrival at 1300: 2240 units are 280
    // ms, and 1000 + 280 = 1280.
    const std::vector<DTMFKeyEvent> expected = {{true, '1', 1000}, {false, '1', 1280}};
    EXPECT_EQ(all, expected);
    // The same key again is a new press.
    feed(8000, false, 0, 2000);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all.back(), (DTMFKeyEvent{true, '1', 2000}));
}

TEST(Rfc2833Receiver, AnotherKeyEndsTheCurrentOneAndEventsAbove16AreIgnored) {
    QZRfc2833Receiver rx;
    const auto one = Event(1, false, 160);
    const auto two = Event(2, false, 160);
    EXPECT_EQ(rx.OnPacket(one.data(), 4, 1, 0, 10).size(), 1u);
    const auto events = rx.OnPacket(two.data(), 4, 2, 800, 200);
    // The up of the old key must come before the down of the new one. No end packet gave a
    // duration for '1', so both events carry the arrival time 200.
    const std::vector<DTMFKeyEvent> expected = {{false, '1', 200}, {true, '2', 200}};
    EXPECT_EQ(events, expected);
    bool ignored = false;
    const auto odd = Event(40, false, 160);
    EXPECT_TRUE(rx.OnPacket(odd.data(), 4, 3, 900, 220, &ignored).empty());
    EXPECT_TRUE(ignored);
    EXPECT_TRUE(rx.OnPacket(odd.data(), 3, 4, 900, 220).empty()) << "short payload";
    // A lone end with no current key gives nothing.
    QZRfc2833Receiver fresh;
    // A receiver that sees only the end of a key must not report an up for which there was no
    // down.
    const auto end = Event(3, true, 800);
    EXPECT_TRUE(fresh.OnPacket(end.data(), 4, 9, 0, 0).empty());
}

// Frames of 20 ms: `ms` of code, then silence.
std::vector<DTMFKeyEvent> Heard(QZInbandDigitTracker& t, int32_t code, uint32_t ms, uint32_t& now) {
    std::vector<DTMFKeyEvent> out;
    // now is the caller's clock and moves on with the frames, so calls in a row form one timeline.
    // 100 ms from 5000 gives five frames at 5000 to 5080 and leaves now at 5100.
    for (uint32_t at = 0; at < ms; at += 20, now += 20)
        for (const auto& e : t.OnFrame(code, now)) out.push_back(e);
    return out;
}

TEST(InbandTracker, HundredMsIsIgnoredAndTwoHundredGivesOneDownAndOneUp) {
    QZInbandDigitTracker t;
    uint32_t now = 5000;
    std::vector<DTMFKeyEvent> e = Heard(t, 5, 100, now);
    for (const auto& x : Heard(t, -1, 40, now)) e.push_back(x);
    EXPECT_TRUE(e.empty());
    // The clock is at 5000 + 100 + 40 = 5140 here. The down must carry this tick of the first
    // frame, even though the digit counts only after it has lasted a while; the up carries 5340,
    // the first silent frame.
    const uint32_t first = now;
    e = Heard(t, 5, 200, now);
    const uint32_t end = now;
    for (const auto& x : Heard(t, -1, 40, now)) e.push_back(x);
    const std::vector<DTMFKeyEvent> expected = {{true, '5', first}, {false, '5', end}};
    EXPECT_EQ(e, expected);
}

TEST(InbandTracker, AChangeWithoutSilenceEndsTheFirstAndStartsTheSecond) {
    QZInbandDigitTracker t;
    uint32_t now = 0;
    std::vector<DTMFKeyEvent> e = Heard(t, 1, 200, now);
    const uint32_t change = now;
    for (const auto& x : Heard(t, 10, 200, now)) e.push_back(x);
    // The change comes at 200, which is both the end of '1' and the start of '*' (code 10). No
    // silence follows, so '*' has no up yet.
    const std::vector<DTMFKeyEvent> expected = {
        {true, '1', 0}, {false, '1', change}, {true, '*', change}};
    EXPECT_EQ(e, expected);
}

TEST(InfoDigits, SignalTwelveWithDuration160GivesFourEventsAtTheirTicks) {
    // Each key lasts 160 ms and a gap of 80 ms separates the two: 1000 + 160 = 1160, + 80 = 1240,
    // + 160 = 1400.
    const std::vector<DTMFKeyEvent> expected = {
        {true, '1', 1000}, {false, '1', 1160}, {true, '2', 1240}, {false, '2', 1400}};
    EXPECT_EQ(InfoDigitEvents("12", "160", 1000), expected);
}

TEST(InfoDigits, OnlyKeysAreTakenAndTheDurationIsBounded) {
    // A character that is no key never reaches the digits or an event line.
    const std::vector<DTMFKeyEvent> keys = InfoDigitEvents("1|\r\n#", "100", 0);
    ASSERT_EQ(keys.size(), 4u);
    // The skipped characters take no time: '#' starts at 0 + 100 + 80 = 180, directly after the
    // '1' and its gap.
    EXPECT_EQ(keys[2], (DTMFKeyEvent{true, '#', 180}));
    // The huge duration is held to 60000 ms, and one that is not a number counts as 0, so the up
    // then shares the tick of the down.
    EXPECT_EQ(InfoDigitEvents("5", "99999999999", 0)[1].tick, 60000u);
    EXPECT_EQ(InfoDigitEvents("5", "abc", 0)[1].tick, 0u);
    EXPECT_TRUE(InfoDigitEvents(nullptr, "1", 0).empty());
}

} // namespace
