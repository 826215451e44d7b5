// The SIP channel: what Init, Open, Close and Uninit make and free (call
// control with its switches, controls, a channel DSP with the applications
// in order), and the routes between channels on DSPs that record who hears
// whom: duplex and listen routes, moving and removing them from either
// side, the proxy pairing, conference listening, the refused RTP bridge and
// the gain factors. The DSP's own mixing is tested with the DSP.

#include "sip/CQZSIPAPIChan.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "media/dsp/CQZDSP.h"
#include "sip/CQZSIPAPICC.h"
#include "sip/CQZSIPServer.h"
#include "sip/CQZSIPToneControl.h"
#include "sip_test_engine.h"
#include "support/log_capture.h"
#include "telephony/CQZToneControl.h"

namespace {

using namespace QZSIPAPI;
using QZAPI::CQZDSPInterface;

// Directed "hears" edges between DSPs: (speaker, listener).
using Edges = std::set<std::pair<const CQZDSPInterface*, const CQZDSPInterface*>>;

// Routes may change on two threads at once: the edges have a lock.
std::mutex g_edgesMutex;

class EdgeDSP : public CQZDSPInterface {
public:
    explicit EdgeDSP(Edges& edges) : m_edges(edges) {}
    bool HalfConnect(CQZDSPInterface* other) override {
        std::lock_guard<std::mutex> lock(g_edgesMutex);
        m_edges.insert({this, other});
        return true;
    }
    bool HalfDisconnect(CQZDSPInterface* other) override {
        std::lock_guard<std::mutex> lock(g_edgesMutex);
        m_edges.erase({this, other});
        return true;
    }
    bool DuplexConnect(CQZDSPInterface* other) override {
        return HalfConnect(other) && other->HalfConnect(this);
    }
    bool DuplexDisconnect(CQZDSPInterface* other) override {
        return HalfDisconnect(other) && other->HalfDisconnect(this);
    }
    bool StartFrameTimer(int32_t) override { return true; }
    void StopFrameTimer() override {}

private:
    Edges& m_edges;
};

Edges g_edges;

class EdgeChannel : public CQZSIPAPIChan {
public:
    CQZDSPInterface* CreateDSP() override {
        m_dsp = std::make_unique<EdgeDSP>(g_edges);
        return m_dsp.get();
    }
    void DestroyDSP() override {
        SetDSP(nullptr);
        m_dsp.reset();
    }

private:
    std::unique_ptr<EdgeDSP> m_dsp;
};

// A server of 4 built channels, not started: Open is called by the test.
class Channels : public ::testing::Test {
protected:
    void SetUp() override {
        g_edges.clear();
        settings.Set("qzsrv.sip.channum.per.span", 4);
        factory.Replace(QZAPI::QZ_OBJECT_SIP_CHANNEL, [] { return new EdgeChannel; });
        server = QZAPI::CreateFactoryObjectAs<CQZSIPServer>(QZAPI::QZ_OBJECT_SERVER);
        ASSERT_TRUE(server->Init());
        for (int32_t n = 0; n < 4; ++n) ASSERT_TRUE(Chan(n)->Open());
    }
    void TearDown() override {
        for (int32_t n = 0; n < 4; ++n) Chan(n)->Close();
        server->Uninit();
        QZAPI::DestroyFactoryObject(QZAPI::QZ_OBJECT_SERVER, server);
    }
    CQZSIPAPIChan* Chan(int32_t n) { return static_cast<CQZSIPAPIChan*>(server->GetChannel(n)); }
    const CQZDSPInterface* D(int32_t n) { return Chan(n)->GetDSP(); }
    Edges Both(int32_t a, int32_t b) { return {{D(a), D(b)}, {D(b), D(a)}}; }

    qztest::SIPTestSettings settings;
    qztest::SIPTestFactory factory;
    CQZSIPServer* server = nullptr;
};

TEST_F(Channels, DuplexTwiceToTheSameChannelKeepsOneRouteAndAThirdMovesIt) {
    EXPECT_EQ(Chan(0)->DuplexConnect(Chan(1)), 0);
    EXPECT_EQ(Chan(0)->DuplexConnect(Chan(1)), 0);
    EXPECT_EQ(g_edges, Both(0, 1));
    EXPECT_EQ(Chan(1)->GetPartnerChannel(), Chan(0)); // recorded on both sides
    EXPECT_EQ(Chan(0)->DuplexConnect(Chan(2)), 0);
    EXPECT_EQ(g_edges, Both(0, 2));
    EXPECT_FALSE(Chan(1)->IsDuplexConnected());
}

TEST_F(Channels, EitherSideRemovesADuplexRoute) {
    ASSERT_EQ(Chan(0)->DuplexConnect(Chan(1)), 0);
    EXPECT_EQ(Chan(1)->DuplexDisconnect(), 0);
    EXPECT_TRUE(g_edges.empty());
    EXPECT_FALSE(Chan(0)->IsDuplexConnected());
    EXPECT_EQ(Chan(0)->DuplexDisconnect(), -1);
    EXPECT_EQ(Chan(3)->DuplexDisconnect(), -1); // never connected
}

TEST_F(Channels, ARoutedChannelThatConnectsElsewhereLeavesItsOldRoute) {
    ASSERT_EQ(Chan(0)->DuplexConnect(Chan(1)), 0);
    ASSERT_EQ(Chan(1)->DuplexConnect(Chan(2)), 0);
    EXPECT_EQ(g_edges, Both(1, 2)); // no audio left between 0 and 1
    EXPECT_FALSE(Chan(0)->IsDuplexConnected());
}

TEST_F(Channels, ConnectingToAChannelWithItsOwnRouteLeavesThatRouteAlone) {
    ASSERT_EQ(Chan(0)->DuplexConnect(Chan(1)), 0);
    ASSERT_EQ(Chan(2)->DuplexConnect(Chan(1)), 0);
    Edges both = Both(0, 1);
    both.merge(Both(2, 1));
    EXPECT_EQ(g_edges, both);
    EXPECT_EQ(Chan(1)->GetPartnerChannel(), Chan(0));
    EXPECT_EQ(Chan(2)->DuplexDisconnect(), 0);
    EXPECT_EQ(g_edges, Both(0, 1));
    EXPECT_EQ(Chan(1)->GetPartnerChannel(), Chan(0));
}

TEST_F(Channels, BadPartnersAreRefused) {
    EXPECT_EQ(Chan(0)->DuplexConnect(nullptr), -1);
    EXPECT_EQ(Chan(0)->DuplexConnect(Chan(0)), -1);
    EXPECT_EQ(Chan(0)->HalfConnect(Chan(0)), -1);
    EXPECT_EQ(Chan(0)->DuplexConnectDSP(nullptr), -1);
    Chan(3)->Close(); // no DSP
    EXPECT_EQ(Chan(0)->DuplexConnect(Chan(3)), -1);
    EXPECT_EQ(Chan(3)->DuplexConnect(Chan(0)), -1);
    EXPECT_TRUE(g_edges.empty());
}

TEST_F(Channels, AnOfferedCallConnectedToAnIdleOneIsPairedForProxyWithoutAudio) {
    qztest::LogCapture log;
    Chan(0)->GetCallControl()->SetStatus(QZAPI::QZ_CALL_OFFERED);
    EXPECT_EQ(Chan(0)->DuplexConnect(Chan(1)), 0);
    EXPECT_TRUE(g_edges.empty());
    EXPECT_EQ(Chan(0)->GetSIPCallControl()->GetProxyPartner(), 1);
    EXPECT_EQ(Chan(1)->GetSIPCallControl()->GetProxyPartner(), 0);
    EXPECT_EQ(log.Count(4, "Chan(0) is working with Chan(1) to proxy a call"), 1u);

    Chan(2)->GetCallControl()->SetStatus(QZAPI::QZ_CALL_RESERVED); // busy, not idle
    EXPECT_EQ(Chan(0)->DuplexConnect(Chan(2)), 0);
    EXPECT_EQ(g_edges, Both(0, 2));
}

TEST_F(Channels, AListenRouteLetsTheOtherSideHearThisOne) {
    EXPECT_EQ(Chan(0)->HalfConnect(Chan(1)), 0);
    EXPECT_EQ(g_edges, (Edges{{D(0), D(1)}}));
    EXPECT_TRUE(Chan(0)->IsHalfConnected());
    EXPECT_EQ(Chan(0)->DuplexConnect(Chan(2)), 0); // replaces the listen route
    EXPECT_EQ(g_edges, Both(0, 2));
    EXPECT_EQ(Chan(0)->HalfDisconnect(), -1);
    EXPECT_EQ(Chan(0)->HalfConnect(Chan(1)), 0);
    EXPECT_EQ(g_edges, (Edges{{D(0), D(1)}}));
    EXPECT_FALSE(Chan(2)->IsDuplexConnected());
    EXPECT_EQ(Chan(0)->HalfDisconnect(), 0);
    EXPECT_TRUE(g_edges.empty());
}

TEST_F(Channels, LeavingAConferenceByADuplexRouteClearsTheRoomRecord) {
    Edges roomEdges;
    EdgeDSP room(roomEdges);
    // Listening to a room: the room feeds the channel, as the server routes it.
    ASSERT_TRUE(room.HalfConnect(Chan(0)->GetDSP()));
    Chan(0)->SetConferenceRoom(&room);
    Chan(0)->SetPartnerDSP(&room);
    Chan(0)->SetHalfConnected(true);
    EXPECT_EQ(Chan(0)->DuplexConnect(Chan(1)), 0);
    EXPECT_TRUE(roomEdges.empty());
    EXPECT_EQ(Chan(0)->GetConferenceRoom(), nullptr);
}

// The host's thread moves channel 0's route between 1 and 2 while the
// server thread clears channel 1's routes under its channel mutex, as the
// idle clean-up does: the route words of both sides are changed by both
// threads (ThreadSanitizer sees every access), and nothing is left over.
TEST_F(Channels, RoutesChangedOnTwoThreadsAtOnceEndConsistent) {
    std::atomic<bool> done{false};
    std::thread server([&] {
        while (!done.load()) {
            QZAPI::CMutexLock lock(Chan(1)->GetChannelMutex());
            Chan(1)->HalfDisconnect();
            Chan(1)->DuplexDisconnect();
        }
    });
    for (int i = 0; i < 3000; ++i) {
        Chan(0)->DuplexConnect(Chan(1 + i % 2));
        if (i % 3 == 0) Chan(0)->DuplexDisconnect();
    }
    done.store(true);
    server.join();
    Chan(0)->DuplexDisconnect();
    Chan(1)->DuplexDisconnect();
    for (int32_t n = 0; n < 3; ++n) {
        EXPECT_FALSE(Chan(n)->IsDuplexConnected()) << n;
        EXPECT_EQ(Chan(n)->GetPartnerChannel(), nullptr) << n;
    }
    EXPECT_TRUE(g_edges.empty());
}

TEST_F(Channels, TheRTPBridgeIsRefusedWithoutAUDPSwitch) {
    qztest::LogCapture log;
    EXPECT_EQ(Chan(0)->RTPDuplexConnect(Chan(1)), -1);
    EXPECT_EQ(Chan(0)->RTPDuplexConnect(nullptr), -1);
    EXPECT_EQ(Chan(0)->RTPDuplexDisconnect(), 0);
    EXPECT_FALSE(Chan(0)->IsDuplexConnected());
    EXPECT_EQ(log.Count(2, "RTPDuplexConnect to Chan(1) refused"), 1u);
}

TEST_F(Channels, VolumeGainsAreKeptPerDirection) {
    EXPECT_FLOAT_EQ(Chan(0)->GetReceivedGain(), 1.0f);
    Chan(0)->SetVolumeGains(2.0f, 1.0f);
    EXPECT_FLOAT_EQ(Chan(0)->GetReceivedGain(), 2.0f);
    EXPECT_FLOAT_EQ(Chan(0)->GetSentGain(), 1.0f);
}

// Built through the SIP factory itself, with a real channel DSP.
TEST(SIPChannel, InitAndOpenMakeTheCallControlTheControlsAndTheDSP) {
    qztest::SIPTestSettings settings;
    settings.Set("qzsrv.sip.callcontrol.auto.answercall", 1)
        .Set("qzsrv.sip.callcontrol.auto.acceptcall", 0);
    qztest::SIPTestFactory factory;
    auto* server = QZAPI::CreateFactoryObjectAs<CQZSIPServer>(QZAPI::QZ_OBJECT_SERVER);
    ASSERT_TRUE(server->Init());
    auto* channel = static_cast<CQZSIPAPIChan*>(server->GetChannel(0));
    QZAPI::CQZCallControl* control = channel->GetCallControl();
    ASSERT_NE(channel->GetSIPCallControl(), nullptr);
    EXPECT_EQ(control->GetOwnerChannel(), channel);
    EXPECT_EQ(control->IsAutoAnswerCall(), 1);
    EXPECT_EQ(control->IsAutoAcceptCall(), 0);
    EXPECT_EQ(control->IsAutoRingCall(), 1);
    EXPECT_EQ(control->IsAutoTransferCall(), 1);
    EXPECT_NE(dynamic_cast<CQZSIPToneControl*>(channel->GetToneControl()), nullptr);
    EXPECT_EQ(channel->GetToneControl()->GetOwnerChannel(), channel);
    EXPECT_EQ(channel->GetChannelDSP(), nullptr);
    EXPECT_EQ(control->GetStatus(), QZAPI::QZ_CALL_NOT_AVAILABLE);

    ASSERT_TRUE(channel->Open());
    QZAPI::CQZDSP* dsp = channel->GetChannelDSP();
    ASSERT_NE(dsp, nullptr);
    EXPECT_EQ(channel->GetDSP(), dsp);
    EXPECT_EQ(dsp->GetKind(), QZAPI::QZ_DSP_CHANNEL);
    EXPECT_EQ(channel->GetSIPCallControl()->GetDSP(), dsp);
    EXPECT_EQ(dynamic_cast<CQZSIPToneControl*>(channel->GetToneControl())->GetDSP(), dsp);
    EXPECT_EQ(control->GetStatus(), QZAPI::QZ_CALL_IDLE);
    EXPECT_EQ(control->MakeCall("a", "b"), 0); // no SIP call flow yet

    EXPECT_TRUE(channel->Close());
    EXPECT_EQ(channel->GetChannelDSP(), nullptr);
    EXPECT_EQ(channel->GetDSP(), nullptr);
    EXPECT_EQ(control->GetStatus(), QZAPI::QZ_CALL_NOT_AVAILABLE);
    server->Uninit();
    QZAPI::DestroyFactoryObject(QZAPI::QZ_OBJECT_SERVER, server);
}

TEST(SIPChannel, InitFailsWithoutACallControl) {
    qztest::SIPTestSettings settings;
    qztest::SIPTestFactory factory;
    factory.Replace(QZAPI::QZ_OBJECT_SIP_CALL_CONTROL, nullptr);
    qztest::LogCapture log;
    auto* server = QZAPI::CreateFactoryObjectAs<CQZSIPServer>(QZAPI::QZ_OBJECT_SERVER);
    EXPECT_FALSE(server->Init());
    EXPECT_EQ(log.Count(1, "No SIP call control could be made for this channel."), 1u);
    server->Uninit();
    QZAPI::DestroyFactoryObject(QZAPI::QZ_OBJECT_SERVER, server);
}

// A tone control that hears every frequency at full level.
class LoudToneControl : public CQZSIPToneControl {
public:
    std::vector<float> detected;
    void OnToneDetected(float frequency) override { detected.push_back(frequency); }

protected:
    float ToneLevel(const int16_t*, int32_t, float, int32_t) override { return 1.0f; }
};

TEST(SIPToneControl, ReceivedFramesReachTheDetectionOnlyWhileEnabled) {
    QZAPI::CQZDSP dsp(nullptr, QZAPI::QZ_DSP_CHANNEL);
    LoudToneControl tone;
    ASSERT_TRUE(dsp.AddApp(&tone));
    ASSERT_TRUE(dsp.StartFrameTimer(20));
    ASSERT_TRUE(tone.AddTone(440.0f, 60));
    const uint8_t frame[320] = {};
    for (int i = 0; i < 3; ++i) tone.OnInputFrame(0, 0, frame, sizeof frame);
    EXPECT_TRUE(tone.detected.empty()); // not enabled
    tone.Enable();
    for (int i = 0; i < 3; ++i) tone.OnInputFrame(0, 0, frame, sizeof frame);
    EXPECT_EQ(tone.detected, std::vector<float>{440.0f}); // three 20 ms frames make 60 ms
    tone.OnInputFrame(0, 0, frame, 1);    // less than one sample
    tone.OnInputFrame(0, 0, nullptr, 320);
    EXPECT_EQ(tone.detected.size(), 1u);
    dsp.RemoveApp(&tone);
}

} // namespace
