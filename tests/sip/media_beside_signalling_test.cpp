// The media of a call go on while signalling holds the channel: the frame
// tick takes no lock of signalling's, so our packets keep their pace, the
// peer's audio reaches the DSP and queued telephone events go out while
// another thread works on the call under its channel mutex. What the media
// side reports (a received telephone event, a learned peer) reaches
// signalling once the channel is free.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "incoming_engine.h"
#include "input_tap.h"
#include "base/QZ_RTMB.h"
#include "media/audio/CQZAudioControl.h"
#include "media/audio_fixture.h"
#include "media/dsp/CQZDSP.h"
#include "sip/CQZSIPAPICC.h"
#include "sip/CQZSIPAPIChan.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"
#include "telephony/CQZChannel.h"
#include "telephony/CQZDTMFControl.h"
#include "support/wait_until.h"

namespace qztest {
namespace {

using namespace QZSIPAPI;
using Clock = std::chrono::steady_clock;

const std::vector<std::pair<std::string, std::string>> kAutoAnswer = {
    {"qzsrv.sip.callcontrol.auto.answercall", "1"}};

std::vector<uint8_t> Rtp(int payloadType, uint16_t sequence, uint32_t timestamp, size_t payload,
                         uint8_t fill) {
    std::vector<uint8_t> p(12 + payload, fill);
    p[0] = 0x80;
    p[1] = static_cast<uint8_t>(payloadType);
    p[2] = static_cast<uint8_t>(sequence >> 8);
    p[3] = static_cast<uint8_t>(sequence);
    for (int i = 0; i < 4; ++i) p[4 + i] = static_cast<uint8_t>(timestamp >> (24 - 8 * i));
    const uint8_t ssrc[4] = {0x12, 0x34, 0x56, 0x78};
    std::memcpy(&p[8], ssrc, sizeof ssrc);
    return p;
}

// Holds a call's channel mutex on a thread of its own until released, as
// a signalling road that waits on something slow would.
class ChannelHolder {
  public:
    explicit ChannelHolder(CQZSIPAPICC* call) {
        m_thread = std::thread([this, call] {
            QZAPI::CMutexLock lock(call->GetChannelMutex());
            m_held = true;
            while (!m_release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        while (!m_held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~ChannelHolder() { Release(); }
    void Release() {
        m_release = true;
        if (m_thread.joinable()) m_thread.join();
    }

  private:
    std::atomic<bool> m_held{false};
    std::atomic<bool> m_release{false};
    std::thread m_thread;
};

TEST(MediaBesideSignalling, OurPacketsKeepTheirPaceWhileTheChannelIsHeld) {
    IncomingEngine engine(kAutoAnswer);
    ASSERT_TRUE(engine.Connect());
    ASSERT_TRUE(engine.rtp.rtp->Receive(1000)) << "media run before the channel is held";
    ChannelHolder holder(engine.Call(0));
    const auto start = Clock::now();
    const std::vector<Datagram> got = engine.rtp.rtp->ReceiveAll(1000, 25);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    holder.Release();
    // 20 ms frames: 25 packets take 500 ms when nothing waits, and none
    // would come while a tick waited for the channel.
    ASSERT_EQ(got.size(), 25u) << "in " << ms << " ms";
    for (size_t i = 1; i < got.size(); ++i) {
        const uint16_t a = static_cast<uint16_t>(got[i - 1].bytes[2] << 8 | got[i - 1].bytes[3]);
        const uint16_t b = static_cast<uint16_t>(got[i].bytes[2] << 8 | got[i].bytes[3]);
        EXPECT_EQ(static_cast<uint16_t>(a + 1), b);
    }
}

TEST(MediaBesideSignalling, PeerAudioAndQueuedEventsPassWhileTheChannelIsHeld) {
    InputTap tap; // outlives the engine: a tick in progress may still reach it
    IncomingEngine engine(kAutoAnswer);
    ASSERT_TRUE(engine.Connect("0 101"));
    CQZSIPAPICC* call = engine.Call(0);
    ASSERT_TRUE(engine.Channel(0)->GetChannelDSP()->AddApp(&tap));
    ChannelHolder holder(call);
    for (int i = 0; i < 20; ++i) {
        const auto p = Rtp(0, static_cast<uint16_t>(1 + i), 160u * static_cast<uint32_t>(i), 160,
                           0x55);
        engine.rtp.rtp->SendTo(engine.RtpStart(), p.data(), p.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(WaitUntil([&] { return tap.loud.load() >= 10; }, std::chrono::milliseconds(500)))
        << tap.loud.load();
    auto event = std::make_unique<RTPDTMFPacket>();
    const uint8_t digit[4] = {7, 0x8A, 0x00, 0xA0};
    std::memcpy(event->payload, digit, sizeof digit);
    event->length = 4;
    event->payloadType = 101;
    call->PushDTMFPacket(std::move(event));
    bool sent = false;
    for (const Datagram& d : engine.rtp.rtp->ReceiveAll(400, 30)) {
        if ((d.bytes[1] & 0x7F) == 101 && d.bytes[12] == 7) sent = true;
    }
    EXPECT_TRUE(sent) << "the queued event went out in place of a frame";
    holder.Release();
    engine.Channel(0)->GetChannelDSP()->RemoveApp(&tap);
}

TEST(MediaBesideSignalling, AKeyIsReadWhileTheChannelIsHeldAndCollectedAfter) {
    LogCapture log;
    IncomingEngine engine({{"qzsrv.sip.callcontrol.auto.answercall", "1"},
                           {"qzsrv.sip.dtmf.method", "2"}});
    ASSERT_TRUE(engine.Connect("0 101"));
    QZAPI::CQZDTMFControl* dtmf = engine.Channel(0)->GetDTMFControl();
    ASSERT_TRUE(dtmf->StartReceive(0, "", 0));
    ChannelHolder holder(engine.Call(0));
    // A press of 7: three events, then the end three times (RFC 4733).
    for (uint16_t i = 0; i < 6; ++i) {
        auto event = Rtp(101, static_cast<uint16_t>(100 + std::min<uint16_t>(i, 3)), 16000, 4, 0);
        event[12] = 7;
        event[13] = i < 3 ? 0x0A : 0x8A;
        event[15] = static_cast<uint8_t>(160 * std::min(i + 1, 4));
        ASSERT_TRUE(engine.rtp.rtp->SendTo(engine.RtpStart(), event.data(), event.size()));
    }
    EXPECT_TRUE(WaitUntil([&] { return log.Contains("RTP DTMF RAW Data(16 Bytes) - Payload:101"); },
                          std::chrono::milliseconds(500)))
        << "the tick reads the events while the channel is held";
    holder.Release();
    auto digits = [&] {
        QZAPI::CMutexLock lock(engine.Call(0)->GetChannelMutex());
        return std::string(dtmf->GetDigits());
    };
    EXPECT_TRUE(WaitUntil([&] { return digits() == "7"; })) << digits();
}

TEST(MediaBesideSignalling, APlayPausesWhileTheChannelIsHeldAndTheCallKeepsItsPace) {
    ScratchDir dir;
    const std::string file = dir.File("prompt.wav");
    // 0.1 s of one mu-law value, played in a loop.
    ASSERT_TRUE(WriteFileBytes(file, audio_test::WavBytes(3, std::string(800, '\x35'))));
    IncomingEngine engine(kAutoAnswer);
    ASSERT_TRUE(engine.Connect());
    auto* audio = dynamic_cast<QZAPI::CQZAudioControl*>(engine.Channel(0)->GetAudioControl());
    ASSERT_NE(audio, nullptr);
    ASSERT_TRUE(audio->AddPlayFile(file.c_str(), 0));
    ASSERT_TRUE(audio->PlayFileList(true, false));
    auto fromFile = [](const std::vector<Datagram>& got) {
        int n = 0;
        for (const Datagram& d : got) n += d.bytes.size() == 12 + 160 && d.bytes[12] == 0x35;
        return n;
    };
    ASSERT_GE(fromFile(engine.rtp.rtp->ReceiveAll(300, 15)), 5) << "the play runs";
    {
        ChannelHolder holder(engine.Call(0));
        const std::vector<Datagram> held = engine.rtp.rtp->ReceiveAll(1000, 25);
        EXPECT_EQ(held.size(), 25u) << "every frame goes out, the file's or silence";
    }
    EXPECT_GE(fromFile(engine.rtp.rtp->ReceiveAll(400, 20)), 10) << "the play goes on";
    EXPECT_EQ(audio->GetPlayStatus(), QZAPI::QZ_AUDIO_PLAYING);
}

TEST(MediaBesideSignalling, ARecordLosesNoFrameWhileTheChannelIsHeld) {
    QZAPI::QZ_RTMB_Ptr ring(QZAPI::QZ_RTMB_Create(true)); // outlives the engine's ticks
    IncomingEngine engine(kAutoAnswer);
    ASSERT_TRUE(engine.Connect());
    auto* audio = dynamic_cast<QZAPI::CQZAudioControl*>(engine.Channel(0)->GetAudioControl());
    ASSERT_NE(audio, nullptr);
    ASSERT_TRUE(audio->RecordToRingBuffer(ring.get()));
    int32_t whileHeld = 0;
    {
        ChannelHolder holder(engine.Call(0));
        QZAPI::QZ_RTMB_Reset(ring.get());
        for (int i = 0; i < 25; ++i) {
            const auto p = Rtp(0, static_cast<uint16_t>(1 + i), 160u * static_cast<uint32_t>(i),
                               160, 0x55);
            engine.rtp.rtp->SendTo(engine.RtpStart(), p.data(), p.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        whileHeld = QZAPI::QZ_RTMB_GetDataLen(ring.get());
    }
    EXPECT_EQ(whileHeld, 0) << "the frames wait while the channel is held";
    // Each 20 ms frame is 160 bytes or more in any server format; the
    // jitter buffer may hold back a few.
    EXPECT_TRUE(WaitUntil([&] { return QZAPI::QZ_RTMB_GetDataLen(ring.get()) >= 20 * 160; }))
        << QZAPI::QZ_RTMB_GetDataLen(ring.get());
    audio->StopRecord();
}

} // namespace
} // namespace qztest
