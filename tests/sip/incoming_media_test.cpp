// The media of an answered call on a running engine: our G.711 packets
// every frame tick, the far end's packets decoded into the channel DSP,
// strangers' packets dropped, queued RFC 2833 packets in place of audio,
// telephone events by size, the no-audio report and a held peer's
// 0.0.0.0. The far end is a plain UDP socket pair; a DSP application of
// the test listens to what the DSP hands its applications.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "incoming_engine.h"
#include "input_tap.h"
#include "media/dsp/CQZDSP.h"
#include "sip/CQZSIPAPICC.h"
#include "sip/CQZSIPAPIChan.h"
#include "sip/CQZSIPHostReports.h"
#include "support/LoopbackPeer.h"
#include "support/log_capture.h"
#include "telephony/qz_call_status.h"

namespace qztest {
namespace {

using namespace QZSIPAPI;
using Settings = std::vector<std::pair<std::string, std::string>>;

// Registers itself as the process-wide report receiver for its lifetime. Declare it before the
// engine, so that it is destroyed after the engine has stopped reporting.
class Reports : public CQZSIPHostReports {
  public:
    Reports() { SetSIPHostReports(this); }
    ~Reports() override { SetSIPHostReports(nullptr); }
    void PostNoAudio(int32_t channel) override {
        if (channel == 0) ++noAudio;
    }
    void PostVoiceActivity(int32_t, int32_t, int32_t) override {}
    void OnRTPPacketIn(int32_t, int32_t, uint8_t*, int32_t, uint16_t, uint32_t, int64_t) override {}
    void OnRTPPacketOut(int32_t, int32_t, uint8_t*, int32_t, uint16_t, uint32_t, int64_t) override {}
    void OnRecvMessageText(int32_t, const char*, const char*, const char*, const char*,
                           const char*) override {}
    void OnRecvNotifyPresence(int32_t, const char*, const char*, const char*) override {}
    // Atomic because the test polls it while the engine may be reporting from another thread.
    std::atomic<int> noAudio{0};
};

struct RtpHeader {
    int payloadType;
    uint16_t sequence;
    uint32_t timestamp;
    size_t payload;
};

// Reads the fixed 12-byte RTP header in network byte order: sequence bytes 0x01 0x02 give 258. A
// shorter datagram gives an all-zero header, and everything after byte 12 counts as payload.
RtpHeader ParseRtp(const Datagram& d) {
    RtpHeader h{};
    if (d.bytes.size() < 12) return h;
    // The mask drops the marker bit; a test that needs the marker reads byte 1 itself.
    h.payloadType = d.bytes[1] & 0x7F;
    h.sequence = static_cast<uint16_t>(d.bytes[2] << 8 | d.bytes[3]);
    h.timestamp = static_cast<uint32_t>(d.bytes[4]) << 24 | d.bytes[5] << 16 | d.bytes[6] << 8 |
                  d.bytes[7];
    h.payload = d.bytes.size() - 12;
    return h;
}

// Builds a version 2 packet without padding, extension or marker, its payload filled with one
// byte. The ssrc argument is only the last byte of the SSRC, enough to tell senders apart.
std::vector<uint8_t> RtpPacket(int payloadType, uint16_t sequence, uint32_t timestamp,
                               size_t payload, uint8_t fill, uint8_t ssrc = 0x78) {
    std::vector<uint8_t> p(12 + payload, fill);
    p[0] = 0x80;
    p[1] = static_cast<uint8_t>(payloadType);
    p[2] = static_cast<uint8_t>(sequence >> 8);
    p[3] = static_cast<uint8_t>(sequence);
    for (int i = 0; i < 4; ++i) p[4 + i] = static_cast<uint8_t>(timestamp >> (24 - 8 * i));
    p[8] = 0x12;
    p[9] = 0x34;
    p[10] = 0x56;
    p[11] = ssrc;
    return p;
}

// Sends PCMU packets from `from` to the call's RTP port for `count` ticks.
void Talk(UdpProbe& from, uint16_t port, int count, uint8_t fill, uint8_t ssrc = 0x78) {
    for (int i = 0; i < count; ++i) {
        // Each packet holds 20 ms of PCMU: 8000 samples a second give 160 one-byte samples, so the
        // timestamp grows by 160. Sequence numbers start again at 1 on every call.
        const auto p = RtpPacket(0, static_cast<uint16_t>(1 + i), 160u * static_cast<uint32_t>(i),
                                 160, fill, ssrc);
        from.SendTo(port, p.data(), p.size());
        // Paces the packets like live audio; 25 of them take at least half a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Answered and Connect wait for a 200 that the engine must send unprompted, so tests using them
// start with this setting.
const Settings kAutoAnswer = {{"qzsrv.sip.callcontrol.auto.answercall", "1"}};

TEST(IncomingMedia, OurG711PacketsGoOutEveryTickInOrder) {
    IncomingEngine engine(kAutoAnswer);
    ASSERT_TRUE(engine.Connect());
    const std::vector<Datagram> got = engine.rtp.rtp->ReceiveAll(600, 15);
    ASSERT_GE(got.size(), 10u);
    for (size_t i = 1; i < got.size(); ++i) {
        const RtpHeader a = ParseRtp(got[i - 1]);
        const RtpHeader b = ParseRtp(got[i]);
        EXPECT_EQ(b.payloadType, 0);
        EXPECT_EQ(b.payload, 160u);
        // The cast lets the sequence wrap from 65535 to 0 without failing; the 32-bit timestamp
        // below wraps by itself.
        EXPECT_EQ(static_cast<uint16_t>(a.sequence + 1), b.sequence);
        EXPECT_EQ(a.timestamp + 160, b.timestamp);
        // Audio must leave from the same port that receives it, which for channel 0 is the first
        // RTP port.
        EXPECT_EQ(got[i].from_port, engine.RtpStart());
    }
}

TEST(IncomingMedia, PeerAudioReachesTheDSPAndAStrangersDoesNot) {
    InputTap tap;  // outlives the engine: a tick in progress may still reach it
    IncomingEngine engine(kAutoAnswer);
    ASSERT_TRUE(engine.Connect());
    ASSERT_TRUE(engine.Channel(0)->GetChannelDSP()->AddApp(&tap));
    UdpProbe stranger(0, 0x7f000002);
    ASSERT_TRUE(stranger.IsOpen());
    // The stranger talks first, while the tap has heard nothing, so a count of 0 proves its
    // packets were dropped. Byte 0x00 is the loudest negative sample in mu-law, not silence.
    Talk(stranger, engine.RtpStart(), 25, 0x00, 0x66);
    EXPECT_EQ(tap.loud.load(), 0) << "a stranger is not played";
    Talk(*engine.rtp.rtp, engine.RtpStart(), 25, 0x00);
    EXPECT_TRUE(WaitUntil([&] { return tap.loud.load() >= 10; })) << tap.loud.load();
    // Our audio still goes to the SDP peer only.
    const auto ours = engine.rtp.rtp->Receive(500);
    ASSERT_TRUE(ours);
    EXPECT_FALSE(stranger.Receive(100));
    engine.Channel(0)->GetChannelDSP()->RemoveApp(&tap);
}

TEST(IncomingMedia, APeerBehindNatIsLearnedFromItsSignallingAddress) {
    IncomingEngine engine(kAutoAnswer);
    ASSERT_TRUE(engine.Connect());
    UdpProbe shifted;  // same address as the SIP source, another port
    ASSERT_TRUE(shifted.IsOpen());
    Talk(shifted, engine.RtpStart(), 60, 0x00, 0x55);
    EXPECT_TRUE(shifted.Receive(500)) << "our audio follows the learned peer";
    // Signalling learns the peer from the media side's report.
    EXPECT_TRUE(WaitUntil([&] {
        // The lock is taken anew for each poll and released in between, so the engine can update
        // the address while the test waits.
        QZAPI::CMutexLock lock(engine.Call(0)->GetChannelMutex());
        return engine.Call(0)->GetRemoteAddr().rtp_port == shifted.Port();
    }));
}

TEST(IncomingMedia, AQueuedEventPacketReplacesAnAudioFrameAndAPauseDoesNot) {
    IncomingEngine engine(kAutoAnswer);
    ASSERT_TRUE(engine.Connect("0 101"));
    CQZSIPAPICC* call = engine.Call(0);
    {
        QZAPI::CMutexLock lock(call->GetChannelMutex());
        auto pause = std::make_unique<RTPDTMFPacket>();
        // Pushed with its fields left at their defaults. It must produce no packet of type 101, or
        // the count of 3 below would be off.
        call->PushDTMFPacket(std::move(pause));
        auto event = std::make_unique<RTPDTMFPacket>();
        // An RFC 2833 event: number 5, then flags and volume, then a duration of 0x00A0 = 160
        // timestamp units, one 20 ms frame.
        const uint8_t digit[4] = {5, 0x0A, 0x00, 0xA0};
        std::memcpy(event->payload, digit, sizeof digit);
        event->length = 4;
        event->payloadType = 101;
        event->marker = 1;
        event->timestampIncrement = 0;
        // One queue entry is to go out three times, which is the count expected below.
        event->repeat = 3;
        call->PushDTMFPacket(std::move(event));
    }
    const std::vector<Datagram> got = engine.rtp.rtp->ReceiveAll(400, 12);
    int events = 0;
    int audio = 0;
    for (const Datagram& d : got) {
        const RtpHeader h = ParseRtp(d);
        if (h.payloadType == 101) {
            ++events;
            EXPECT_EQ(h.payload, 4u);
            // Byte 12 is the first one after the RTP header, so this is the event number.
            EXPECT_EQ(d.bytes[12], 5);
            EXPECT_TRUE((d.bytes[1] & 0x80) != 0) << "marker";
        } else {
            ++audio;
        }
    }
    EXPECT_EQ(events, 3) << "one event packet, sent three times";
    EXPECT_GE(audio, 5);
}

TEST(IncomingMedia, ShortPacketsOfType101AreTakenAsTelephoneEvents) {
    LogCapture log;
    IncomingEngine engine(kAutoAnswer);
    // Only format 0 is offered, so type 101 is recognised here without having been negotiated.
    ASSERT_TRUE(engine.Connect("0"));
    const auto event = RtpPacket(101, 7, 0, 4, 0x05);
    ASSERT_TRUE(engine.rtp.rtp->SendTo(engine.RtpStart(), event.data(), event.size()));
    // Type 13 with a single payload byte is just as short, which shows that size alone does not
    // make a packet an event.
    const auto odd = RtpPacket(13, 8, 0, 1, 0x40);
    ASSERT_TRUE(engine.rtp.rtp->SendTo(engine.RtpStart(), odd.data(), odd.size()));
    // 16 bytes are the 12 of the header plus 4 of the event. Both searched texts must match the
    // engine's log letter for letter.
    EXPECT_TRUE(WaitUntil([&] { return log.Contains("RTP DTMF RAW Data(16 Bytes) - Payload:101"); }));
    EXPECT_TRUE(WaitUntil([&] { return log.Contains("becasue it is expecting 0 payload type"); }));
}

TEST(IncomingMedia, RelayedTelephoneEventsGoToDTMFAndOtherPacketsNot) {
    LogCapture log;
    IncomingEngine engine(kAutoAnswer);
    ASSERT_TRUE(engine.Connect("0 101"));
    CQZSIPAPICC* call = engine.Call(0);
    const uint16_t peer = engine.rtp.rtp->Port();
    const auto event = RtpPacket(101, 9, 0, 4, 0x07);
    // The packets are handed to the call directly on the test's thread, so the log can be counted
    // at the end without waiting.
    call->OnRelayedRTPPacket(event.data(), static_cast<int32_t>(event.size()), "127.0.0.1", peer);
    const auto audio = RtpPacket(0, 10, 0, 160, 0x00);
    call->OnRelayedRTPPacket(audio.data(), static_cast<int32_t>(audio.size()), "127.0.0.1", peer);
    // A bare 12-byte header of type 101 with no event behind it; it must not be logged as one.
    const uint8_t tooShort[12] = {0x80, 101};
    call->OnRelayedRTPPacket(tooShort, sizeof tooShort, "127.0.0.1", peer);
    // Another sender's events are not the peer's keys.
    const auto stranger = RtpPacket(101, 11, 0, 4, 0x07);
    // First the right address with a wrong port, then the right port with a wrong address: both
    // have to match the peer.
    call->OnRelayedRTPPacket(stranger.data(), static_cast<int32_t>(stranger.size()), "127.0.0.1", 1);
    call->OnRelayedRTPPacket(stranger.data(), static_cast<int32_t>(stranger.size()), "127.0.0.2",
                             peer);
    EXPECT_EQ(log.Count(4, "RTP DTMF RAW Data("), 1u);
    // Together with the total of 1 above, this shows that the one logged event is the peer's,
    // sequence 9, and not the strangers' 11.
    EXPECT_EQ(log.Count(4, "RTP DTMF RAW Data(16 Bytes) - Payload:101 Seq:9"), 1u);
}

TEST(IncomingMedia, NoAudioIsReportedWhileThePeerIsSilent) {
    Reports reports;
    Settings settings = kAutoAnswer;
    settings.push_back({"qzsrv.sip.no.audio.duration", "200"});
    IncomingEngine engine(settings);
    ASSERT_TRUE(engine.Connect());
    // About 60 ms of audio, then silence for the rest of the test.
    Talk(*engine.rtp.rtp, engine.RtpStart(), 3, 0x00);
    // Waiting for two reports shows that the report repeats while the silence lasts.
    EXPECT_TRUE(WaitUntil([&] { return reports.noAudio.load() >= 2; }));
}

TEST(IncomingMedia, ACallWeMadeSendsAKeepAliveEvery501Ticks) {
    IncomingEngine engine;
    ASSERT_TRUE(engine.Started());
    CQZSIPAPICC* call = engine.Call(0);
    const std::string peer = "sip:peer@127.0.0.1:" + std::to_string(engine.sip.Port());
    // The callee's address holds the probe's SIP port, so the engine's INVITE arrives at this
    // socket.
    ASSERT_EQ(call->MakeCall("sip:me@127.0.0.1", peer.c_str()), 1);
    const auto invite = engine.NextRequest("INVITE");
    ASSERT_TRUE(invite);
    const std::string body = engine.Sdp("0");
    // Written out instead of using OkText, because this answer needs a To tag to set up the
    // dialog, a Contact and an SDP body. Via, Call-ID and CSeq are copied so that the engine can
    // match it to its INVITE.
    const std::string ok = "SIP/2.0 200 OK\r\nVia: " + invite->Header("Via") + "\r\nFrom: " +
                           invite->Header("From") + "\r\nTo: " + invite->Header("To") +
                           ";tag=far1\r\nCall-ID: " + invite->Header("Call-ID") + "\r\nCSeq: " +
                           invite->Header("CSeq") + "\r\nContact: <" + peer +
                           ">\r\nContent-Type: application/sdp\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n" + body;
    ASSERT_TRUE(engine.Send(ok));
    ASSERT_TRUE(engine.NextRequest("ACK"));
    ASSERT_TRUE(WaitUntil([&] { return call->GetStatus() == QZAPI::QZ_CALL_CONNECTED; }));
    const auto start = std::chrono::steady_clock::now();
    std::optional<SipReply> keepAlive;
    while (!keepAlive && std::chrono::steady_clock::now() - start < std::chrono::seconds(15)) {
        std::optional<SipReply> got = engine.Next(500);
        // The keep-alive is two spaces and CRLF, not a SIP message; Next hands over any datagram
        // unparsed, so it can be compared whole.
        if (got && got->text == "  \r\n") keepAlive = got;
    }
    ASSERT_TRUE(keepAlive) << "the four bytes after 501 ticks of 20 ms";
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // 501 ticks of 20 ms are about 10 s. The clock starts only once the test has noticed the
    // connection, so the lower bound leaves room while still catching a keep-alive sent far too
    // early.
    EXPECT_GT(seconds, 8.0);
    call->Disconnect();
}

TEST(IncomingMedia, AHeldPeersZeroAddressStartsNoSession) {
    IncomingEngine engine(kAutoAnswer);
    ASSERT_TRUE(engine.Started());
    std::string invite = engine.Invite("0");
    const std::string from = "c=IN IP4 127.0.0.1";
    // Searching with "c=" skips the o= line, which holds the same address.
    invite.replace(invite.find(from), from.size(), "c=IN IP4 0.0.0.0");
    // The body is two bytes shorter now: its Content-Length must say so.
    const std::string length = "Content-Length: ";
    const size_t at = invite.find(length) + length.size();
    const size_t end = invite.find('\r', at);
    invite.replace(at, end - at, std::to_string(std::stoi(invite.substr(at, end - at)) - 2));
    ASSERT_TRUE(engine.Send(invite));
    const auto ok = engine.NextStatus(200);
    ASSERT_TRUE(ok);
    CQZSIPAPICC* call = engine.Call(0);
    EXPECT_EQ(call->IsRTPSessionStarted(), 0);
    // The test sends no ACK, so the call stays at the point where its 200 has gone out: it is
    // answered, yet no media session was started.
    EXPECT_EQ(call->GetSIPState(), QZ_SIPCC_OK_SENT);
}

} // namespace
} // namespace qztest
