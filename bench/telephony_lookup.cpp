// Channel look-ups of the server, which run for every SIP event and command:
// a global channel number to its channel, and a SIP connection id to the
// channel whose call holds it, on a tree of 4 boards of 4 spans of 32
// channels (512 channels). The reference row indexes a flat array of the same
// channels in the same process, to show what the walk over the tree costs.
#include <benchmark/benchmark.h>

#include <vector>

#include "telephony/CQZBoard.h"
#include "telephony/CQZCallControl.h"
#include "telephony/CQZChannel.h"
#include "telephony/CQZServer.h"
#include "telephony/CQZSpan.h"
#include "telephony/qz_object_factory.h"

using namespace QZAPI;

namespace {

constexpr int32_t kBoards = 4;
constexpr int32_t kSpans = 4;
constexpr int32_t kChannels = 32;
constexpr int32_t kTotal = kBoards * kSpans * kChannels;

class BenchSpan : public CQZSpan {
  public:
    int32_t GetChannelCount() override { return kChannels; }
};

class BenchBoard : public CQZBoard {
  public:
    int32_t GetBoardKind() override { return 10; }
    int32_t GetSpanCount() override { return kSpans; }
};

class BenchServer : public CQZServer {
  public:
    int32_t GetSIPBoardCount() override { return kBoards; }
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

// A built tree for the whole run; connection id 1000 + n on channel n.
struct Tree {
    Tree() {
        factory.create = Create;
        factory.destroy = [](int32_t, CQZObject* object) { delete object; };
        SetObjectFactory(&factory);
        server.Init();
        for (int32_t n = 0; n < kTotal; ++n) {
            CQZChannel* channel = server.GetChannel(n);
            channel->GetCallControl()->SetConnectionId(1000 + n);
            flat.push_back(channel);
        }
    }
    ~Tree() {
        server.Uninit();
        SetObjectFactory(nullptr);
    }

    qz_object_factory factory;
    BenchServer server;
    std::vector<CQZChannel*> flat;
};

Tree& SharedTree() {
    static Tree tree;
    return tree;
}

void BM_GetChannel(benchmark::State& state) {
    Tree& tree = SharedTree();
    int32_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tree.server.GetChannel(n));
        n = (n + 97) % kTotal;
    }
}
BENCHMARK(BM_GetChannel);

void BM_ReferenceFlatIndex(benchmark::State& state) {
    Tree& tree = SharedTree();
    int32_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tree.flat[n]);
        n = (n + 97) % kTotal;
    }
}
BENCHMARK(BM_ReferenceFlatIndex);

// The last channel of the tree: the longest search.
void BM_FindChannelByConnectionLast(benchmark::State& state) {
    Tree& tree = SharedTree();
    for (auto _ : state) {
        benchmark::DoNotOptimize(tree.server.FindChannelByConnection(10, 1000 + kTotal - 1));
    }
}
BENCHMARK(BM_FindChannelByConnectionLast);

void BM_FindChannelByConnectionMissing(benchmark::State& state) {
    Tree& tree = SharedTree();
    for (auto _ : state) {
        benchmark::DoNotOptimize(tree.server.FindChannelByConnection(10, 7));
    }
}
BENCHMARK(BM_FindChannelByConnectionMissing);

}  // namespace

BENCHMARK_MAIN();
