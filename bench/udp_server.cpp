// Datagrams per second taken from one loopback UDP socket: first by a plain
// recvmmsg loop on its descriptor, then through a CUDPServerThread that owns
// the same socket, in the same run. Each iteration queues the same burst of
// datagrams on the socket (untimed; the thread is held off by its socket list
// lock meanwhile) and times how long the receiver, on a thread of its own,
// needs to take them all, so the figures are the receivers' and not the
// sender's. The thread is measured
// for owners that take each datagram in OnDatagram and for owners shaped like
// the platform's, which read it in OnReadable. At the end the thread's rates
// are printed as fractions of the plain loop's.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "base/CUDPServerThread.h"

using namespace QZAPI;

namespace {

constexpr size_t kDatagramBytes = 172;  // one 20 ms G.711 RTP packet
// Room a queued datagram takes in the receive buffer, with the kernel's own
// bookkeeping, rounded up; it sets how many fit in one burst.
constexpr int kQueuedBytesPerDatagram = 2048;

// Counts datagrams, taking them either directly or through OnReadable.
class CountingThread : public CUDPServerThread {
  public:
    ~CountingThread() override {
        Stop(-1);
        Join();
        CloseAll();
    }
    void OnDatagram(CUDPSocket* socket, const char* data, int length, uint32_t address,
                    uint16_t port) override {
        if (read_in_on_readable.load(std::memory_order_relaxed)) {
            CUDPServerThread::OnDatagram(socket, data, length, address, port);
            return;
        }
        benchmark::DoNotOptimize(data[0]);
        count.fetch_add(1, std::memory_order_release);
    }
    void OnReadable(CUDPSocket* socket, int /*byte_count*/) override {
        uint32_t address = 0;
        uint16_t port = 0;
        if (socket->ReceiveFromAddr(ReceiveBuffer(), ReceiveBufferSize(), address, port) > 0)
            count.fetch_add(1, std::memory_order_release);
    }

    std::atomic<long> count{0};
    std::atomic<bool> read_in_on_readable{false};
};

// The socket pair: the receiving socket, owned by the thread object, and a
// connected sender that queues bursts on it.
class Rig {
  public:
    Rig() {
        socket = thread.OpenSocket("127.0.0.1", 0);
        // As large a receive buffer as we may have (the forced size needs
        // CAP_NET_ADMIN); larger bursts make the thread's one wake-up per
        // burst count for less.
        const int wanted = 16 * 1024 * 1024;
        if (!socket->SetOption(SOL_SOCKET, SO_RCVBUFFORCE, &wanted, sizeof wanted))
            socket->SetOption(SOL_SOCKET, SO_RCVBUF, &wanted, sizeof wanted);
        int granted = 0;
        socklen_t length = sizeof granted;
        socket->GetOption(SOL_SOCKET, SO_RCVBUF, &granted, &length);
        burst = std::min(16384, std::max(64, granted / kQueuedBytesPerDatagram));
        m_sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        target.sin_port = htons(thread.FindRecord(socket)->port);
        ::connect(m_sender, reinterpret_cast<const sockaddr*>(&target), sizeof target);
    }
    ~Rig() { ::close(m_sender); }

    void QueueBurst() {
        constexpr int kBatch = 64;
        std::vector<char> payload(kDatagramBytes, 'r');
        iovec vectors[kBatch];
        mmsghdr messages[kBatch] = {};
        for (int i = 0; i < kBatch; ++i) {
            vectors[i] = {payload.data(), payload.size()};
            messages[i].msg_hdr.msg_iov = &vectors[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        for (int sent = 0; sent < burst;) {
            const int n = ::sendmmsg(m_sender, messages, std::min(kBatch, burst - sent), 0);
            sent += n > 0 ? n : 0;
        }
    }

    CountingThread thread;
    CUDPSocket* socket = nullptr;
    int burst = 0;  // datagrams queued per iteration

  private:
    int m_sender = -1;
};

Rig& TheRig() {
    static Rig rig;
    return rig;
}

double g_plain_rate = 0;
double g_on_datagram_rate = 0;
double g_on_readable_rate = 0;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration elapsed) { return std::chrono::duration<double>(elapsed).count(); }

void Finish(benchmark::State& state, double seconds, double& rate) {
    const double total = static_cast<double>(state.iterations()) * TheRig().burst;
    rate = seconds > 0 ? total / seconds : 0;
    state.counters["datagrams/s"] = rate;
    state.counters["burst"] = TheRig().burst;
}

// The reference: a thread of its own that drains the socket with recvmmsg
// whenever the benchmark asks it to, as the socket thread does.
class PlainReceiver {
  public:
    explicit PlainReceiver(int fd) : m_fd(fd), m_thread([this] { Run(); }) {}
    ~PlainReceiver() {
        m_quit = true;
        m_thread.join();
    }
    void Take(int count) { m_wanted.fetch_add(count, std::memory_order_release); }
    long Got() const { return m_got.load(std::memory_order_acquire); }

  private:
    void Run() {
        constexpr int kSlots = 64;
        constexpr size_t kSlotSize = 2048;
        std::vector<char> storage(kSlots * kSlotSize);
        iovec vectors[kSlots];
        mmsghdr messages[kSlots];
        while (!m_quit.load(std::memory_order_relaxed)) {
            if (m_got.load(std::memory_order_relaxed) >= m_wanted.load(std::memory_order_acquire))
                continue;
            for (int i = 0; i < kSlots; ++i) {
                vectors[i] = {storage.data() + i * kSlotSize, kSlotSize};
                messages[i] = mmsghdr{};
                messages[i].msg_hdr.msg_iov = &vectors[i];
                messages[i].msg_hdr.msg_iovlen = 1;
            }
            const int n = ::recvmmsg(m_fd, messages, kSlots, MSG_DONTWAIT, nullptr);
            if (n > 0)
                m_got.fetch_add(n, std::memory_order_release);
        }
    }

    int m_fd;
    std::atomic<long> m_wanted{0};
    std::atomic<long> m_got{0};
    std::atomic<bool> m_quit{false};
    std::thread m_thread;
};

// Waits until counter reaches target (5 s at most) and answers the time since
// start; false in ok when it never did (datagrams were dropped).
double TimeUntil(const std::function<long()>& counter, long target, Clock::time_point start,
                 bool& ok) {
    const auto deadline = start + std::chrono::seconds(5);
    while (counter() < target && Clock::now() < deadline) {
    }
    ok = counter() >= target;
    return Seconds(Clock::now() - start);
}

void BM_PlainRecvmmsg(benchmark::State& state) {
    Rig& rig = TheRig();
    PlainReceiver receiver(rig.socket->GetHandle());
    double seconds = 0;
    for (auto _ : state) {
        rig.QueueBurst();
        const long target = receiver.Got() + rig.burst;
        const auto start = Clock::now();
        receiver.Take(rig.burst);
        bool ok = false;
        const double elapsed = TimeUntil([&] { return receiver.Got(); }, target, start, ok);
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        if (!ok) {
            state.SkipWithError("datagrams were dropped; raise net.core.rmem_max");
            break;
        }
    }
    Finish(state, seconds, g_plain_rate);
}

void ThroughThread(benchmark::State& state, bool read_in_on_readable, double& rate) {
    Rig& rig = TheRig();
    rig.thread.read_in_on_readable = read_in_on_readable;
    if (rig.thread.GetState() == CBaseThread::STATE_NONE)
        rig.thread.StartServer();
    double seconds = 0;
    for (auto _ : state) {
        rig.thread.LockSocketList();  // holds the thread off while the burst is queued
        rig.QueueBurst();
        const long target = rig.thread.count.load() + rig.burst;
        const auto start = Clock::now();
        rig.thread.UnlockSocketList();
        bool ok = false;
        const double elapsed = TimeUntil(
            [&] { return rig.thread.count.load(std::memory_order_acquire); }, target, start, ok);
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        if (!ok) {
            state.SkipWithError("datagrams were dropped; raise net.core.rmem_max");
            break;
        }
    }
    Finish(state, seconds, rate);
}

void BM_ThreadOnDatagram(benchmark::State& state) {
    ThroughThread(state, false, g_on_datagram_rate);
}

void BM_ThreadOnReadable(benchmark::State& state) {
    ThroughThread(state, true, g_on_readable_rate);
}

// The plain loop must run first: the thread, once started, owns the socket.
BENCHMARK(BM_PlainRecvmmsg)->UseManualTime();
BENCHMARK(BM_ThreadOnDatagram)->UseManualTime();
BENCHMARK(BM_ThreadOnReadable)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_plain_rate > 0)
        std::printf("thread / plain loop: OnDatagram %.2f, OnReadable %.2f (at least 0.5 wanted)\n",
                    g_on_datagram_rate / g_plain_rate, g_on_readable_rate / g_plain_rate);
    return 0;
}
