// Reserving the channel for a new call, as every incoming INVITE does, on a
// tree of 8 spans of 128 channels (1024) whose first 512 channels are in
// calls while a second thread takes each busy channel's mutex in turn and
// holds it for a moment, as the span threads do on their frame ticks.
//
// BM_ReserveIdleChannel: the server's reservation (the first idle channel
// found through each span's idle set, changed under its mutex), then the
// channel made idle again.
// BM_ReferenceWalkOnStatus: the search the reservation made before the idle
// sets, in the same run: every channel in order, busy ones passed on their
// status without their mutex.
// BM_ReferenceLockEveryChannel: the same search taking every channel's mutex
// to test it, as the reservation did before, in the same run.
// BM_ReferenceFlatAtomics: the lower bound, a compare-and-swap scan over a
// flat array of 1024 status words with the same first 512 taken.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/log_queue.h"
#include "telephony/CQZBoard.h"
#include "telephony/CQZCallControl.h"
#include "telephony/CQZChannel.h"
#include "telephony/CQZServer.h"
#include "telephony/CQZSpan.h"
#include "telephony/qz_object_factory.h"

using namespace QZAPI;

namespace {

constexpr int32_t kSpans = 8;
constexpr int32_t kChannels = 128;
constexpr int32_t kTotal = kSpans * kChannels;
constexpr int32_t kBusy = kTotal / 2;
constexpr int32_t kBoardKind = 10;

class BenchSpan : public CQZSpan {
  public:
    int32_t GetChannelCount() override { return kChannels; }
};

class BenchBoard : public CQZBoard {
  public:
    int32_t GetBoardKind() override { return kBoardKind; }
    int32_t GetSpanCount() override { return kSpans; }
};

class BenchServer : public CQZServer {
  public:
    int32_t GetSIPBoardCount() override { return 1; }
    bool SetProcessPriority(int32_t) override { return true; }
};

CQZObject* Create(int32_t type) {
    switch (type) {
    case QZ_OBJECT_SIP_BOARD: return new BenchBoard;
    case QZ_OBJECT_SPAN: return new BenchSpan;
    case QZ_OBJECT_CHANNEL: return new CQZChannel;
    case QZ_OBJECT_CALL_CONTROL: return new CQZCallControl;
    default: return nullptr;
    }
}

// The tree with its first kBusy channels connected and the others idle, and
// the thread that ticks the busy ones while it lives.
class Tree {
  public:
    Tree() {
        SetLogTraceSettings("", QZ_LOG_ERROR, 1048576);
        factory.create = Create;
        factory.destroy = [](int32_t, CQZObject* object) { delete object; };
        SetObjectFactory(&factory);
        server.Init();
        for (int32_t n = 0; n < kTotal; ++n) {
            CQZChannel* channel = server.GetChannel(n);
            channel->GetCallControl()->SetAvailable(true);
            channel->GetCallControl()->SetStatus(n < kBusy ? QZ_CALL_CONNECTED : QZ_CALL_IDLE);
            flat.push_back(channel);
        }
        ticker = std::thread([this] { Tick(); });
    }
    ~Tree() {
        stop.store(true);
        ticker.join();
        server.Uninit();
        SetObjectFactory(nullptr);
    }

    qz_object_factory factory;
    BenchServer server;
    std::vector<CQZChannel*> flat;

  private:
    // About 10 us under each busy channel's mutex, over and over.
    void Tick() {
        while (!stop.load()) {
            for (int32_t n = 0; n < kBusy && !stop.load(); ++n) {
                CMutexLock lock(flat[n]->GetChannelMutex());
                const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(10);
                while (std::chrono::steady_clock::now() < until) {
                }
            }
        }
    }

    std::atomic<bool> stop{false};
    std::thread ticker;
};

void BM_ReserveIdleChannel(benchmark::State& state) {
    Tree tree;
    for (auto _ : state) {
        CQZChannel* channel = tree.server.ReserveChannel(kBoardKind, 1);
        if (channel == nullptr) {
            state.SkipWithError("no idle channel");
            break;
        }
        channel->GetCallControl()->SetStatus(QZ_CALL_IDLE);
    }
}
BENCHMARK(BM_ReserveIdleChannel)->UseRealTime();

// The former searches over every channel in order: busy channels passed
// over on their status without the mutex, or every channel locked in turn.
void RunFormerSearch(benchmark::State& state, bool passBusyOnStatus) {
    Tree tree;
    for (auto _ : state) {
        CQZChannel* found = nullptr;
        for (CQZChannel* channel : tree.flat) {
            CQZCallControl* control = channel->GetCallControl();
            if (passBusyOnStatus && ((channel->GetReservationMask() & 1U) == 0 ||
                                     control->GetStatus() != QZ_CALL_IDLE)) {
                continue;
            }
            CMutexLock lock(channel->GetChannelMutex());
            if (control->GetStatus() == QZ_CALL_IDLE && !control->IsBlocked()) {
                control->SetStatus(QZ_CALL_RESERVED);
                found = channel;
                break;
            }
        }
        if (found == nullptr) {
            state.SkipWithError("no idle channel");
            break;
        }
        found->GetCallControl()->SetStatus(QZ_CALL_IDLE);
    }
}

void BM_ReferenceWalkOnStatus(benchmark::State& state) { RunFormerSearch(state, true); }
BENCHMARK(BM_ReferenceWalkOnStatus)->UseRealTime();

void BM_ReferenceLockEveryChannel(benchmark::State& state) { RunFormerSearch(state, false); }
BENCHMARK(BM_ReferenceLockEveryChannel)->UseRealTime();

void BM_ReferenceFlatAtomics(benchmark::State& state) {
    std::vector<std::atomic<int32_t>> status(kTotal);
    for (int32_t n = 0; n < kTotal; ++n) status[n].store(n < kBusy ? QZ_CALL_CONNECTED : QZ_CALL_IDLE);
    for (auto _ : state) {
        int32_t found = -1;
        for (int32_t n = 0; n < kTotal && found < 0; ++n) {
            int32_t idle = QZ_CALL_IDLE;
            if (status[n].load(std::memory_order_relaxed) == QZ_CALL_IDLE &&
                status[n].compare_exchange_strong(idle, QZ_CALL_RESERVED))
                found = n;
        }
        benchmark::DoNotOptimize(found);
        status[found].store(QZ_CALL_IDLE);
    }
}
BENCHMARK(BM_ReferenceFlatAtomics)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
