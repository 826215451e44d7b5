// How late the span threads run the 20 ms frame ticks of their channels'
// DSPs, with 1 span of 128 channels and 4 spans of 32, every DSP running
// only an empty application (the call control's tick records the time).
// The figures are the floor that the media work of calls adds to. The
// reference row is a bare thread that sleeps 1 ms between checks of the
// same 20 ms deadlines, in the same process: the platform's own lateness.
//
// A timer is due at whole milliseconds of the monotonic clock (the timer
// lists count milliseconds): tick k is due k x 20 ms after the first frame's
// due tick, which the DSP names (frame timers start on a 5 ms grid), and
// its lateness is the time it ran minus that. One iteration is one window
// of 1 s.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "base/config.h"
#include "base/log.h"
#include "media/dsp/CQZDSP.h"
#include "platform/tick.h"
#include "sip/CQZSIPAPICC.h"
#include "sip/CQZSIPAPIChan.h"
#include "sip/CQZSIPServer.h"
#include "sip/sip_object_factory.h"

using namespace QZSIPAPI;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int32_t kPeriodMs = 20;
constexpr auto kWindow = std::chrono::seconds(1);
constexpr size_t kMaxTicks = 128;

// The empty application: it only notes when each tick ran.
class StampingCC : public CQZSIPAPICC {
public:
    void Arm() { m_count.store(0); }
    // When the first tick was due; read only by Collect, on this thread.
    void SetFirstDue(Clock::time_point due) { m_firstDue = due; }
    void OnFrameTick(int32_t, uint8_t*, int32_t) override {
        const size_t k = m_count.load(std::memory_order_relaxed);
        if (k < kMaxTicks) {
            m_ticks[k] = Clock::now();
            m_count.store(k + 1, std::memory_order_release);
        }
    }
    void Collect(std::vector<double>& lateUs) const {
        const size_t count = m_count.load(std::memory_order_acquire);
        for (size_t k = 0; k < count; ++k) {
            const auto due = m_firstDue + std::chrono::milliseconds(kPeriodMs * k);
            lateUs.push_back(std::chrono::duration<double, std::micro>(m_ticks[k] - due).count());
        }
    }

private:
    Clock::time_point m_firstDue;
    Clock::time_point m_ticks[kMaxTicks];
    std::atomic<size_t> m_count{0};
};

QZAPI::CQZObject* Create(int32_t type) {
    if (type == QZAPI::QZ_OBJECT_SIP_CALL_CONTROL) return new StampingCC;
    return CreateFrameworkObject(type);
}

const QZAPI::qz_object_factory kFactory{Create, DestroyFrameworkObject};

void Report(benchmark::State& state, std::vector<double>& lateUs) {
    if (lateUs.empty()) return;
    std::sort(lateUs.begin(), lateUs.end());
    state.counters["median_late_us"] = lateUs[lateUs.size() / 2];
    state.counters["p99_late_us"] = lateUs[lateUs.size() * 99 / 100];
    state.counters["max_late_us"] = lateUs.back();
    state.counters["ticks"] = static_cast<double>(lateUs.size());
}

void SpanTicks(benchmark::State& state) {
    const int spans = static_cast<int>(state.range(0));
    const int channels = static_cast<int>(state.range(1));
    QZAPI::SetLogProvider(nullptr);
    QZAPI::SetConfigString("qzsrv.set.process.priority", "0");
    QZAPI::SetConfigString("qzsrv.sip.ip.address", "127.0.0.1");
    QZAPI::SetConfigString("qzsrv.sip.ip.port", "0");
    QZAPI::SetConfigString("qzsrv.sip.use.nat.addr", "1");
    QZAPI::SetConfigString("qzsrv.sip.spannum.per.board", std::to_string(spans).c_str());
    QZAPI::SetConfigString("qzsrv.sip.channum.per.span", std::to_string(channels).c_str());
    QZAPI::SetObjectFactory(&kFactory);
    auto* server = QZAPI::CreateFactoryObjectAs<CQZSIPServer>(QZAPI::QZ_OBJECT_SERVER);
    if (server == nullptr || !server->Init() || !server->Start()) {
        state.SkipWithError("the SIP server did not start");
        return;
    }
    std::vector<CQZSIPAPIChan*> all;
    for (int32_t n = 0; n < server->GetChannelCount(); ++n) {
        all.push_back(static_cast<CQZSIPAPIChan*>(server->GetChannel(n)));
    }
    std::vector<double> lateUs;
    lateUs.reserve(all.size() * kMaxTicks * 4);
    for (auto _ : state) {
        for (CQZSIPAPIChan* channel : all) {
            auto* call = static_cast<StampingCC*>(channel->GetCallControl());
            call->Arm();
            QZAPI::CQZDSP* dsp = channel->GetChannelDSP();
            dsp->StartFrameTimer(kPeriodMs);
            call->SetFirstDue(qzplat::tick_time_point(dsp->GetFirstFrameDue()));
        }
        std::this_thread::sleep_for(kWindow);
        for (CQZSIPAPIChan* channel : all) channel->GetChannelDSP()->StopFrameTimer();
        std::this_thread::sleep_for(std::chrono::milliseconds(2 * kPeriodMs));
        for (CQZSIPAPIChan* channel : all) {
            static_cast<const StampingCC*>(channel->GetCallControl())->Collect(lateUs);
        }
    }
    Report(state, lateUs);
    server->Stop();
    server->Uninit();
    QZAPI::DestroyFactoryObject(QZAPI::QZ_OBJECT_SERVER, server);
    QZAPI::SetObjectFactory(nullptr);
}
BENCHMARK(SpanTicks)
    ->Name("SpanTick/spans_x_channels")
    ->Args({1, 128})
    ->Args({4, 32})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Reference: one thread, 1 ms sleeps, the same 20 ms deadlines.
void SleepLoopReference(benchmark::State& state) {
    std::vector<double> lateUs;
    for (auto _ : state) {
        const Clock::time_point start = std::chrono::floor<std::chrono::milliseconds>(Clock::now());
        Clock::time_point due = start + std::chrono::milliseconds(kPeriodMs);
        while (Clock::now() - start < kWindow) {
            const Clock::time_point now = Clock::now();
            if (now >= due) {
                lateUs.push_back(std::chrono::duration<double, std::micro>(now - due).count());
                due += std::chrono::milliseconds(kPeriodMs);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    Report(state, lateUs);
}
BENCHMARK(SleepLoopReference)
    ->Name("SpanTick/reference_1ms_sleep_loop")
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
