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
