// The SIP span: its thread runs the frame ticks of its channels' DSPs while
// the server runs and not after Stop; the configured channel count is
// capped at the span's table. The SIP board's span count likewise.

#include "sip/CQZSIPAPISpan.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "media/dsp/CQZDSP.h"
#include "sip/CQZSIPAPICC.h"
#include "sip/CQZSIPAPIChan.h"
#include "sip/CQZSIPBoard.h"
#include "sip/CQZSIPServer.h"
#include "sip_test_engine.h"
#include "support/LoopbackPeer.h"
#include "support/log_capture.h"

namespace {

using namespace QZSIPAPI;

class TickCountingCC : public CQZSIPAPICC {
public:
    void OnFrameTick(int32_t, uint8_t*, int32_t) override { ++ticks; }
    std::atomic<int> ticks{0};
};

TEST(SIPSpan, ItsThreadTicksTheChannelDSPsUntilStop) {
    qztest::SIPTestSettings settings;
    settings.Set("qzsrv.sip.spannum.per.board", 2);
    qztest::SIPTestFactory factory;
    factory.Replace(QZAPI::QZ_OBJECT_SIP_CALL_CONTROL, [] { return new TickCountingCC; });
    auto* server = QZAPI::CreateFactoryObjectAs<CQZSIPServer>(QZAPI::QZ_OBJECT_SERVER);
    ASSERT_TRUE(server->Init());
    ASSERT_EQ(server->GetSpanCount(), 2);
    ASSERT_TRUE(server->Start());
    std::vector<TickCountingCC*> calls;
    for (int32_t n = 0; n < server->GetChannelCount(); ++n) {
        auto* channel = static_cast<CQZSIPAPIChan*>(server->GetChannel(n));
        ASSERT_TRUE(channel->GetChannelDSP()->StartFrameTimer(10));
        calls.push_back(static_cast<TickCountingCC*>(channel->GetCallControl()));
    }
    ASSERT_EQ(calls.size(), 4u);
    for (TickCountingCC* call : calls) {
        EXPECT_TRUE(qztest::WaitUntil([&] { return call->ticks.load() >= 5; }));
    }
    server->Stop();
    const int after = calls[0]->ticks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(calls[0]->ticks.load(), after);
    server->Uninit();
    QZAPI::DestroyFactoryObject(QZAPI::QZ_OBJECT_SERVER, server);
}

// A pass runs only the lists that fall due; a timer started from another
// thread while the span sleeps for a busy channel, or one stopped and
// started again, still gets its ticks.
TEST(SIPSpan, TimersStartedWhileOthersRunAreTicked) {
    qztest::SIPTestSettings settings;
    settings.Set("qzsrv.sip.spannum.per.board", 1).Set("qzsrv.sip.channum.per.span", 3);
    qztest::SIPTestFactory factory;
    factory.Replace(QZAPI::QZ_OBJECT_SIP_CALL_CONTROL, [] { return new TickCountingCC; });
    auto* server = QZAPI::CreateFactoryObjectAs<CQZSIPServer>(QZAPI::QZ_OBJECT_SERVER);
    ASSERT_TRUE(server->Init());
    ASSERT_TRUE(server->Start());
    ASSERT_EQ(server->GetChannelCount(), 3);
    std::vector<QZAPI::CQZDSP*> dsps;
    std::vector<TickCountingCC*> calls;
    for (int32_t n = 0; n < 3; ++n) {
        auto* channel = static_cast<CQZSIPAPIChan*>(server->GetChannel(n));
        dsps.push_back(channel->GetChannelDSP());
        calls.push_back(static_cast<TickCountingCC*>(channel->GetCallControl()));
    }
    const auto ticksReach = [](TickCountingCC* call, int count) {
        const int from = call->ticks.load();
        return qztest::WaitUntil([&] { return call->ticks.load() >= from + count; });
    };
    ASSERT_TRUE(dsps[0]->StartFrameTimer(5));
    EXPECT_TRUE(ticksReach(calls[0], 3));
    // Started one by one on other threads while channel 0 keeps the span busy.
    std::thread([&] { dsps[1]->StartFrameTimer(20); }).join();
    EXPECT_TRUE(ticksReach(calls[1], 3));
    std::thread([&] { dsps[2]->StartFrameTimer(7); }).join();
    EXPECT_TRUE(ticksReach(calls[2], 3));
    dsps[1]->StopFrameTimer();
    EXPECT_TRUE(ticksReach(calls[0], 5));
    std::thread([&] { dsps[1]->StartFrameTimer(10); }).join();
    EXPECT_TRUE(ticksReach(calls[1], 3));
    EXPECT_TRUE(ticksReach(calls[0], 3));
    EXPECT_TRUE(ticksReach(calls[2], 3));
    server->Stop();
    server->Uninit();
    QZAPI::DestroyFactoryObject(QZAPI::QZ_OBJECT_SERVER, server);
}

TEST(SIPSpan, CountsAboveTheTablesAreCapped) {
    qztest::ScopedSettings settings;
    settings.Set("qzsrv.sip.channum.per.span", 129).Set("qzsrv.sip.spannum.per.board", 300);
    qztest::LogCapture log;
    CQZSIPAPISpan span;
    EXPECT_EQ(span.GetChannelCount(), 128);
    QZAPI::CQZSIPBoard board;
    EXPECT_EQ(board.GetSpanCount(), 256);
    EXPECT_EQ(board.GetBoardKind(), 10);
    EXPECT_EQ(log.Count(1, "qzsrv.sip.channum.per.span is 129; at most 128 are built."), 1u);
    EXPECT_EQ(log.Count(1, "qzsrv.sip.spannum.per.board is 300; at most 256 are built."), 1u);
    settings.Remove("qzsrv.sip.channum.per.span");
    EXPECT_EQ(span.GetChannelCount(), 2);
}

} // namespace
