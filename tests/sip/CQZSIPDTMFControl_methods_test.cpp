// The SIP DTMF control on a ticked channel DSP with a stand-in call: the
// in-band send renders the string into the output, holds other audio off
// until the string is over, then lets it through again; in-band detection
// on received frames; the method chooses what is sent and what is taken;
// a key crosses a channel-to-channel route without waiting on the partner.
#include "sip/CQZSIPDTMFControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <tuple>
#include <vector>

#include "base/CTimerThread.h"
#include "media/audio/dtmf_processor.h"
#include "media/audio_fixture.h"
#include "support/wait_until.h"

namespace {

using namespace QZAPI;
using namespace audio_test;
using QZSIPAPI::CQZSIPDTMFControl;
using QZSIPAPI::RTPDTMFPacket;

// The control with the call stood in for.
class TestDTMFControl : public CQZSIPDTMFControl {
  public:
    int32_t method = 0;
    int32_t payload = -1;
    std::vector<RTPDTMFPacket> queued;
    std::string infos;
    mutable uint32_t clock = 1000;

  protected:
    bool HasCall() const override { return true; }
    int32_t DTMFMethod() const override { return method; }
    int32_t TelephoneEventPayload() const override { return payload; }
    // Under the channel mutex, as the call queues them.
    bool QueueRfc2833Packets(const std::vector<RTPDTMFPacket>& records) override {
        CMutexLock lock(GetChannelMutex());
        queued.insert(queued.end(), records.begin(), records.end());
        return true;
    }
    bool SendInfoDigit(char digit, int32_t) override {
        infos.push_back(digit);
        return true;
    }
    // Every reading is one frame later.
    uint32_t Now() const override { return clock += 20; }
};

// Another source of the channel's output: a constant frame every tick.
class Player : public CQZDSPApp {
  public:
    void OnFrameTick(int32_t, uint8_t*, int32_t) override {
        const std::vector<int16_t> frame(160, 1000);
        WriteOutput(0, 0, reinterpret_cast<const uint8_t*>(frame.data()), 320);
    }
};

class SIPDTMFMethods : public ::testing::Test {
  protected:
    SIPDTMFMethods() : owner(3), dsp(dtmf) {
        dtmf.SetOwnerChannel(&owner);
        owner.SetDTMFControl(&dtmf);
    }
    ~SIPDTMFMethods() override { owner.SetDTMFControl(nullptr); }

    // Ticks once; 'T' a frame of tone, 'P' the player's frame, '.' none.
    char TickKind() {
        const size_t before = dsp.call.sent.size();
        dsp.Tick();
        if (dsp.call.sent.size() == before) return '.';
        const int16_t first = static_cast<int16_t>(dsp.call.sent[before] | dsp.call.sent[before + 1] << 8);
        bool constant = true;
        for (size_t i = before; i + 1 < dsp.call.sent.size(); i += 2)
            constant = constant && static_cast<int16_t>(dsp.call.sent[i] | dsp.call.sent[i + 1] << 8) == first;
        return constant && first == 1000 ? 'P' : (constant && first == 0 ? '0' : 'T');
    }

    CTimerThread timers;  // the global timer thread, for the release
    AudioEvents events;
    OwnerChannel owner;
    TestDTMFControl dtmf;
    TickedDSP dsp;
};

TEST_F(SIPDTMFMethods, InbandStringRendersItsLengthAndThePlayResumesAfterIt) {
    Player player;
    dsp.dsp.AddApp(&player);
    TickKind();
    EXPECT_EQ(TickKind(), 'P');
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(dtmf.SendDTMFString("123"));
    // Three digits of 160 ms tone and 40 ms gap: 30 frames, the player's
    // frames dropped meanwhile.
    std::string kinds;
    for (int i = 0; i < 30; ++i) kinds.push_back(TickKind());
    EXPECT_EQ(kinds, "TTTTTTTT00TTTTTTTT00TTTTTTTT00");
    EXPECT_EQ(TickKind(), '.') << "still held until 800 ms after the send";
    std::this_thread::sleep_for(std::chrono::milliseconds(800) -
                                (std::chrono::steady_clock::now() - sent) +
                                std::chrono::milliseconds(50));
    std::string later;
    EXPECT_TRUE(qztest::WaitUntil([&] {
        later.push_back(TickKind());
        return later.back() == 'P';
    })) << later.substr(0, 40);
    dsp.dsp.RemoveApp(&player);
}

TEST_F(SIPDTMFMethods, InbandDetectionTakesTwoHundredMsAndIgnoresHundred) {
    auto Tone = [](int ms) {
        const auto generator = QZ_DTMF_Create(8000, 16, 160);
        std::vector<int16_t> pcm(static_cast<size_t>(ms) * 8);
        QZ_DTMF_Gen_String_Tone(generator.get(), reinterpret_cast<uint8_t*>(pcm.data()),
                                pcm.size() * 2, "5", ms, 0);
        return pcm;
    };
    ASSERT_TRUE(dtmf.StartReceive(0, "", 0));
    const std::vector<int16_t> silence(160, 0);
    const std::vector<int16_t> shortTone = Tone(100);
    const std::vector<int16_t> longTone = Tone(200);
    for (size_t at = 0; at + 160 <= shortTone.size(); at += 160) dsp.Tick(1, shortTone.data() + at);
    dsp.Tick(3, silence.data());
    EXPECT_TRUE(events.lines.empty());
    for (size_t at = 0; at + 160 <= longTone.size(); at += 160) dsp.Tick(1, longTone.data() + at);
    dsp.Tick(3, silence.data());
    EXPECT_EQ(events.lines, (std::vector<std::string>{"DTMFKeyDown 3|5", "DTMFKeyUp 3|5"}));
    // Under another method the tones are not digits.
    events.lines.clear();
    dtmf.method = 2;
    for (size_t at = 0; at + 160 <= longTone.size(); at += 160) dsp.Tick(1, longTone.data() + at);
    dsp.Tick(3, silence.data());
    EXPECT_TRUE(events.lines.empty());
}

TEST_F(SIPDTMFMethods, TheMethodChoosesTheWay) {
    dtmf.method = 3;
    dtmf.payload = 96;
    ASSERT_TRUE(dtmf.SendDTMFString("9,"));
    ASSERT_EQ(dtmf.queued.size(), 10u) << "six packets and two frames, then a pause of two";
    EXPECT_EQ(dtmf.queued[0].payloadType, 96);
    EXPECT_EQ(dtmf.queued[0].payload[0], 9);
    dtmf.method = 1;
    ASSERT_TRUE(dtmf.SendDTMFString("4"));
    EXPECT_EQ(dtmf.infos, "4");
    dtmf.method = 7;
    EXPECT_FALSE(dtmf.SendDTMFString("1"));
    EXPECT_FALSE(dtmf.SendDTMFString(""));
}

TEST_F(SIPDTMFMethods, InfoAndEventDigitsAreTakenOnlyUnderTheirMethodWhileArmed) {
    const uint8_t start[4] = {2, 0x0A, 0, 160};
    const uint8_t end[4] = {2, 0x8A, 1, 64};
    dtmf.method = 1;
    dtmf.OnInfoDTMF("1", "100");
    EXPECT_TRUE(events.lines.empty()) << "not armed";
    ASSERT_TRUE(dtmf.StartReceive(0, "", 0));
    dtmf.OnInfoDTMF("1", "100");
    dtmf.OnRfc2833Packet(start, 4, 1, 0, true);
    EXPECT_EQ(events.lines, (std::vector<std::string>{"DTMFKeyDown 3|1", "DTMFKeyUp 3|1"}));
    events.lines.clear();
    dtmf.method = 2;
    dtmf.OnInfoDTMF("1", "100");
    dtmf.OnRfc2833Packet(start, 4, 1, 0, true);
    dtmf.OnRfc2833Packet(end, 4, 2, 0, false);
    dtmf.OnRfc2833Packet(end, 4, 2, 0, false);
    EXPECT_EQ(events.lines, (std::vector<std::string>{"DTMFKeyDown 3|2", "DTMFKeyUp 3|2"}));
}

// Two channels routed to each other through their DSPs, both taking
// telephone events.
class SIPDTMFRoute : public ::testing::Test {
  protected:
    SIPDTMFRoute() : a(5), b(6) {
        for (auto [owner, control, partner] :
             {std::tuple{&a, &da, &b}, std::tuple{&b, &db, &a}}) {
            control->SetOwnerChannel(owner);
            control->method = 2;
            control->payload = 101;
            owner->SetDTMFControl(control);
            owner->SetPartnerChannel(partner);
            owner->SetDuplexConnected(true);
        }
    }
    ~SIPDTMFRoute() override {
        a.SetDTMFControl(nullptr);
        b.SetDTMFControl(nullptr);
    }

    CTimerThread timers;  // the forwarding runs on it
    AudioEvents events;
    OwnerChannel a;
    OwnerChannel b;
    TestDTMFControl da;
    TestDTMFControl db;
};

TEST_F(SIPDTMFRoute, AKeyCrossesTheRouteOnceThisChannelIsFreeAndEndsNoCollection) {
    ASSERT_TRUE(da.StartReceive(1, "#", 0));
    // Another thread holds the partner's mutex, as its own receive would:
    // taking it here, under this channel's mutex, is the lock-order
    // deadlock of two channels forwarding to each other.
    std::atomic<bool> held{false};
    std::atomic<bool> received{false};
    std::thread partner([&] {
        CMutexLock lock(b.GetChannelMutex());
        held = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!received && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    while (!held) std::this_thread::yield();
    const uint8_t start[4] = {11, 0x0A, 0, 160};
    const uint8_t end[4] = {11, 0x8A, 1, 64};
    const auto before = std::chrono::steady_clock::now();
    da.OnRfc2833Packet(start, 4, 1, 0, true);
    da.OnRfc2833Packet(end, 4, 2, 0, false);
    const auto took = std::chrono::steady_clock::now() - before;
    received = true;
    partner.join();
    EXPECT_LT(took, std::chrono::seconds(1)) << "the receive waited on the partner's mutex";
    EXPECT_EQ(events.lines, (std::vector<std::string>{"DTMFKeyDown 5|#", "DTMFKeyUp 5|#"}));
    {
        CMutexLock lock(a.GetChannelMutex());
        EXPECT_TRUE(da.IsArmed()) << "a routed key is no terminating digit";
    }
    EXPECT_TRUE(qztest::WaitUntil([&] {
        CMutexLock lock(b.GetChannelMutex());
        return !db.queued.empty();
    }));
    CMutexLock lock(b.GetChannelMutex());
    ASSERT_EQ(db.queued.size(), 8u) << "one digit: six events and two frames";
    EXPECT_EQ(db.queued[0].payload[0], 11);
    EXPECT_EQ(db.queued[0].payloadType, 101);
}

} // namespace
