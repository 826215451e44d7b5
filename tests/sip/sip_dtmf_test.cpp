// DTMF on an answered call of a running engine, the far end a plain UDP
// socket pair: RFC 2833 sending (packet train, repeats, the audio clock
// after the digit), RFC 2833 receiving from the peer only, SIP INFO in
// both directions with the sends spaced by a timer, and the fall-back to
// in-band tones when the answer carried no telephone-event.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "incoming_engine.h"
#include "sip/CQZSIPAPICC.h"
#include "sip/CQZSIPAPIChan.h"
#include "support/wait_until.h"
#include "telephony/CQZDTMFControl.h"

namespace qztest {
namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;

// Automatic answering lets Connect bring the call up without a command from the test. The tests
// below use method 1 for SIP INFO, 2 for RFC 2833 and 3 for the automatic choice.
Settings WithMethod(const char* method) {
    return {{"qzsrv.sip.callcontrol.auto.answercall", "1"}, {"qzsrv.sip.dtmf.method", method}};
}

// The payload type starts at -1, outside the 0 to 127 a packet can carry, so a datagram too short
// to parse matches neither audio nor events.
struct Rtp {
    bool marker = false;
    int payloadType = -1;
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    std::vector<uint8_t> payload;
};

// Reads the fixed 12-byte header in network byte order and takes all that follows as payload. CSRC
// entries and header extensions are not skipped, so it suits only packets without them.
Rtp Parse(const Datagram& d) {
    Rtp r;
    if (d.bytes.size() < 12) return r;
    r.marker = (d.bytes[1] & 0x80) != 0;
    r.payloadType = d.bytes[1] & 0x7F;
    r.sequence = static_cast<uint16_t>(d.bytes[2] << 8 | d.bytes[3]);
    // The top byte is widened before the shift, because 0x80 or more moved up by 24 bits does not
    // fit a signed int. The lower bytes stay below 2^24.
    r.timestamp = static_cast<uint32_t>(d.bytes[4]) << 24 | d.bytes[5] << 16 | d.bytes[6] << 8 |
                  d.bytes[7];
    r.payload.assign(d.bytes.begin() + 12, d.bytes.end());
    return r;
}

// Builds a 12-byte RTP header with payload type 101 and no marker, then the 4-byte event: code,
// end bit with volume 10, and duration. The type is fixed, so the call must have been connected
// with 101 for telephone-event.
std::vector<uint8_t> EventPacket(uint16_t sequence, uint32_t timestamp, uint8_t code, bool end,
                                 uint16_t duration, uint8_t ssrc = 0x33) {
    return {0x80, 101, static_cast<uint8_t>(sequence >> 8), static_cast<uint8_t>(sequence),
            static_cast<uint8_t>(timestamp >> 24), static_cast<uint8_t>(timestamp >> 16),
            static_cast<uint8_t>(timestamp >> 8), static_cast<uint8_t>(timestamp),
            0, 0, 0x22, ssrc, code, static_cast<uint8_t>(end ? 0x8A : 0x0A),
            static_cast<uint8_t>(duration >> 8), static_cast<uint8_t>(duration)};
}

QZAPI::CQZDTMFControl* Dtmf(IncomingEngine& engine) {
    return engine.Channel(0)->GetDTMFControl();
}

// The channel mutex is held while the digits are copied out, as the engine's threads may be adding
// one at the same time.
std::string Digits(IncomingEngine& engine) {
    QZAPI::CMutexLock lock(engine.Call(0)->GetChannelMutex());
    return Dtmf(engine)->GetDigits();
}

TEST(SipDtmf, Rfc2833DigitFiveIsSixEventsWithRepeatsAndTheAudioClockStaysOnTime) {
    IncomingEngine engine(WithMethod("2"));
    ASSERT_TRUE(engine.Connect("0 101"));
    ASSERT_TRUE(engine.rtp.rtp->Receive(1000)) << "audio flows";
    // Drains the audio sent so far, so that the capture below starts close to the digit.
    engine.rtp.rtp->ReceiveAll(100, 100);
    ASSERT_TRUE(Dtmf(engine)->SendDTMFString("5"));
    std::vector<Rtp> got;
    for (const Datagram& d : engine.rtp.rtp->ReceiveAll(900, 60)) got.push_back(Parse(d));
    size_t first = 0;
    while (first < got.size() && got[first].payloadType != 101) ++first;
    // Ten event datagrams and the two audio frames after them are indexed below, so a shorter
    // capture has to stop the test here.
    ASSERT_LE(first + 12, got.size());
    const uint32_t eventStart = got[first].timestamp;
    // 3 x marked, 4 singles, 3 x end: ten datagrams, six sequence numbers.
    const std::vector<uint16_t> durations = {160, 160, 160, 320, 480, 640, 800, 960, 960, 960};
    // Durations count 8 kHz timestamp units: 160 is 20 ms and the final 960 is 120 ms. The
    // timestamp stays at the start of the event while the duration grows, which lets a receiver
    // see one long press.
    for (size_t i = 0; i < durations.size(); ++i) {
        SCOPED_TRACE(i);
        const Rtp& r = got[first + i];
        ASSERT_EQ(r.payloadType, 101);
        ASSERT_EQ(r.payload.size(), 4u);
        EXPECT_EQ(r.payload[0], 5);
        EXPECT_EQ(r.payload[2] << 8 | r.payload[3], durations[i]);
        EXPECT_EQ((r.payload[1] & 0x80) != 0, i >= 7) << "end bit";
        EXPECT_EQ(r.marker, i < 3);
        EXPECT_EQ(r.timestamp, eventStart);
    }
    // Repeats share a sequence number: datagrams 0 to 2 have the first, 3 to 6 the next four, and
    // 7 to 9 the first plus 5. The cast keeps the sum right across the wrap, where 65533 plus 5 is
    // 2.
    EXPECT_EQ(got[first + 2].sequence, got[first].sequence);
    EXPECT_EQ(got[first + 9].sequence, got[first + 7].sequence);
    EXPECT_EQ(got[first + 7].sequence, static_cast<uint16_t>(got[first].sequence + 5));
    // The next audio frame carries the timestamp of the sixth slot after
    // the event's start, and the audio goes on from there.
    const Rtp& after = got[first + 10];
    EXPECT_EQ(after.payloadType, 0);
    EXPECT_EQ(after.timestamp, eventStart + 960);
    EXPECT_EQ(got[first + 11].timestamp, eventStart + 1120);
}

TEST(SipDtmf, PeerEventsGiveOneDigitPerPressAndAStrangersNone) {
    IncomingEngine engine(WithMethod("2"));
    ASSERT_TRUE(engine.Connect("0 101"));
    ASSERT_TRUE(Dtmf(engine)->StartReceive(0, "", 0));
    UdpProbe stranger(0, 0x7f000002);
    ASSERT_TRUE(stranger.IsOpen());
    // The stranger has its own SSRC: a shared one would be a collision.
    auto press = [&](UdpProbe& from, uint16_t seq, uint32_t ts, uint8_t code) {
        const uint8_t ssrc = &from == &stranger ? 0x44 : 0x33;
        // One press is three updates of 160, 320 and 480, then an end packet sent three times
        // under one sequence number. It uses four numbers, which is why the peer's presses start
        // at 100, 104 and 108.
        for (int i = 0; i < 3; ++i) {
            const auto p = EventPacket(static_cast<uint16_t>(seq + i), ts, code, false,
                                       static_cast<uint16_t>(160 * (i + 1)), ssrc);
            from.SendTo(engine.RtpStart(), p.data(), p.size());
        }
        const auto end = EventPacket(static_cast<uint16_t>(seq + 3), ts, code, true, 640, ssrc);
        for (int i = 0; i < 3; ++i) from.SendTo(engine.RtpStart(), end.data(), end.size());
    };
    // The stranger goes first, so a 9 taken from it would stand in front of the expected digits.
    press(stranger, 50, 8000, 9);
    // The two presses of 7 differ in timestamp, which marks the second as a new press and not a
    // repeat. Event code 11 is the # key.
    press(*engine.rtp.rtp, 100, 16000, 7);
    press(*engine.rtp.rtp, 104, 17000, 7);
    press(*engine.rtp.rtp, 108, 18000, 11);
    EXPECT_TRUE(WaitUntil([&] { return Digits(engine) == "77#"; })) << Digits(engine);
    // Key 35 is the character code of #, the last press, so the key-up lines of both 7s should be
    // in by the time they are counted.
    ASSERT_TRUE(engine.Engine().WaitFor("DTMFKeyUp CH 0|Key 35"));
    // Gives a late duplicate or a digit from the stranger time to arrive before the digits are
    // read again.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Digits(engine), "77#");
    int ups = 0;
    for (const std::string& line : engine.Engine().Seen())
        ups += line.rfind("DTMFKeyUp CH 0|Key 55|", 0) == 0;
    // Key 55 is the character code of 7. Each press sent its end packet three times, so counting
    // every end packet would give six.
    EXPECT_EQ(ups, 2) << "one key up per press of 7";
}

TEST(SipDtmf, PlayDTMFSendsTheDigitsOfTheCommand) {
    IncomingEngine engine(WithMethod("2"));
    ASSERT_TRUE(engine.Connect("0 101"));
    ASSERT_TRUE(engine.Engine().Command("PlayDTMF CH 0|Str 1"));
    int events = 0;
    for (const Datagram& d : engine.rtp.rtp->ReceiveAll(600, 40)) {
        const Rtp r = Parse(d);
        if (r.payloadType == 101 && r.payload.size() == 4 && r.payload[0] == 1) ++events;
    }
    // One digit is the same train as above: three marked, four single and three end datagrams.
    EXPECT_EQ(events, 10);
    EXPECT_FALSE(engine.Engine().WaitFor("Error CH 0", std::chrono::milliseconds(100)));
}

TEST(SipDtmf, InfoDigitsAreTakenUnderMethodOneOnly) {
    IncomingEngine engine(WithMethod("1"));
    ASSERT_TRUE(engine.Connect("0"));
    ASSERT_TRUE(Dtmf(engine)->StartReceive(0, "", 0));
    const std::string type = "Content-Type: application/dtmf-relay\r\n";
    ASSERT_TRUE(engine.Send(engine.InDialog("INFO", 2, type, "Signal=4\r\nDuration=160\r\n")));
    ASSERT_TRUE(engine.NextStatus(200));
    EXPECT_TRUE(WaitUntil([&] { return Digits(engine) == "4"; })) << Digits(engine);
    // Without Duration the body is no DTMF relay of ours.
    ASSERT_TRUE(engine.Send(engine.InDialog("INFO", 3, type, "Signal=5\r\n")));
    // The INFO still gets a 200 although its body yields no digit, so the status alone does not
    // tell whether a digit was taken.
    ASSERT_TRUE(engine.NextStatus(200));
    EXPECT_EQ(Digits(engine), "4");
    // The end of the call ends the collection.
    ASSERT_TRUE(engine.Send(engine.InDialog("BYE", 4)));
    ASSERT_TRUE(engine.NextStatus(200));
    // Polled, since the 200 to the BYE may leave before the channel has stopped collecting.
    EXPECT_TRUE(WaitUntil([&] {
        QZAPI::CMutexLock lock(engine.Call(0)->GetChannelMutex());
        return !Dtmf(engine)->IsArmed();
    }));
}

TEST(SipDtmf, InfoSendingQueuesAndSpacesTheRequestsByATimer) {
    IncomingEngine engine(WithMethod("1"));
    ASSERT_TRUE(engine.Connect("0"));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(Dtmf(engine)->SendDTMFString("1#"));
    // The limit is below the 400 ms gap checked further down, so a send that slept between the two
    // digits would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300))
        << "the command thread does not wait";
    const std::optional<SipReply> one = engine.NextRequest("INFO");
    ASSERT_TRUE(one);
    const auto firstAt = std::chrono::steady_clock::now();
    EXPECT_NE(one->text.find("Content-Type: application/dtmf-relay"), std::string::npos);
    EXPECT_NE(one->text.find("Signal=1\r\nDuration=320\r\n"), std::string::npos) << one->text;
    ASSERT_TRUE(engine.Send(one->OkText()));
    const std::optional<SipReply> two = engine.NextRequest("INFO");
    ASSERT_TRUE(two);
    // Measured from the arrival of the first INFO, not from the command, so it checks the spacing
    // between the requests.
    EXPECT_GE(std::chrono::steady_clock::now() - firstAt, std::chrono::milliseconds(400));
    EXPECT_NE(two->text.find("Signal=#\r\n"), std::string::npos) << two->text;
    ASSERT_TRUE(engine.Send(two->OkText()));
}

TEST(SipDtmf, AutomaticMethodWithoutTelephoneEventSendsTones) {
    IncomingEngine engine(WithMethod("3"));
    ASSERT_TRUE(engine.Connect("0"));
    engine.rtp.rtp->ReceiveAll(100, 100);
    ASSERT_TRUE(Dtmf(engine)->SendDTMFString("1"));
    int events = 0;
    int loud = 0;
    for (const Datagram& d : engine.rtp.rtp->ReceiveAll(400, 20)) {
        const Rtp r = Parse(d);
        if (r.payloadType == 101) ++events;
        bool silent = true;
        // 0xFF and 0x7F are the two mu-law codes for zero, so a packet made only of them is
        // silence and is not counted as tone.
        for (uint8_t b : r.payload) silent = silent && (b == 0xFF || b == 0x7F);
        if (r.payloadType == 0 && !silent) ++loud;
    }
    EXPECT_EQ(events, 0);
    // At 20 ms a packet, 160 ms of tone is eight packets. Five leaves room for some that fall
    // outside the capture.
    EXPECT_GE(loud, 5) << "about 160 ms of tone";
}

// The engine is started but no call is connected, so there is no media stream to carry the events
// and the send must report failure.
TEST(SipDtmf, Rfc2833WithoutRunningMediaFails) {
    IncomingEngine engine(WithMethod("2"));
    ASSERT_TRUE(engine.Started());
    EXPECT_FALSE(Dtmf(engine)->SendDTMFString("1"));
}

} // namespace
} // namespace qztest
