// The UDP switch relaying N concurrent RTP streams on loopback (172-byte
// datagrams, a 20 ms G.711 packet), beside a plain forwarder in the same
// run: one thread on epoll that moves each socket's datagrams with
// recvmmsg and sendmmsg. Each iteration sends one packet on every stream
// and waits until all came out the other side; the figures are relayed
// packets per second and the mean added latency (send to receive).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "media/udp_switch/CUDPSwitchServerThread.h"

namespace {

constexpr size_t kPacketSize = 172;

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A non-blocking UDP socket on 127.0.0.1 at a free port.
int OpenLoopback(uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    const int size = 1 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    return fd;
}

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

void RaiseFileLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

// The endpoints of N streams: a sender and a receiver socket per stream,
// and where the relay takes the sender's packets in.
struct Streams {
    explicit Streams(int n) : senders(n), receivers(n), senderPorts(n), receiverPorts(n), entry(n) {
        for (int i = 0; i < n; ++i) {
            senders[i] = OpenLoopback(senderPorts[i]);
            receivers[i] = OpenLoopback(receiverPorts[i]);
        }
        pollers.resize(n);
        for (int i = 0; i < n; ++i) pollers[i] = {receivers[i], POLLIN, 0};
    }
    ~Streams() {
        for (int fd : senders) ::close(fd);
        for (int fd : receivers) ::close(fd);
    }

    // One packet per stream; true when every one came out. Adds the
    // latencies of the received ones.
    bool Round(int64_t& latencyNs, int64_t& received) {
        char packet[kPacketSize] = {};
        packet[0] = static_cast<char>(0x80);
        for (size_t i = 0; i < senders.size(); ++i) {
            const int64_t now = NowNs();
            std::memcpy(packet + 12, &now, sizeof now);
            const sockaddr_in to = Loopback(entry[i]);
            ::sendto(senders[i], packet, sizeof packet, 0, reinterpret_cast<const sockaddr*>(&to),
                     sizeof to);
        }
        size_t left = senders.size();
        std::vector<bool> got(senders.size(), false);
        const int64_t deadline = NowNs() + 200'000'000;
        while (left > 0 && NowNs() < deadline) {
            if (::poll(pollers.data(), pollers.size(), 50) <= 0) continue;
            for (size_t i = 0; i < pollers.size(); ++i) {
                if ((pollers[i].revents & POLLIN) == 0) continue;
                char in[2048];
                while (::recv(receivers[i], in, sizeof in, 0) > 0) {
                    int64_t sent = 0;
                    std::memcpy(&sent, in + 12, sizeof sent);
                    latencyNs += NowNs() - sent;
                    ++received;
                    if (!got[i]) {
                        got[i] = true;
                        --left;
                    }
                }
            }
        }
        return left == 0;
    }

    std::vector<int> senders, receivers;
    std::vector<uint16_t> senderPorts, receiverPorts, entry;
    std::vector<pollfd> pollers;
};

void Report(benchmark::State& state, int64_t latencyNs, int64_t received) {
    state.SetItemsProcessed(received);
    state.counters["latency_us"] =
        received > 0 ? static_cast<double>(latencyNs) / static_cast<double>(received) / 1000.0 : 0;
}

void BM_UDPSwitchRelay(benchmark::State& state) {
    RaiseFileLimit();
    const int n = static_cast<int>(state.range(0));
    Streams streams(n);
    QZAPI::CUDPSwitchServerThread relay;
    for (int i = 0; i < n; ++i) {
        auto* group = relay.OpenGroup();
        auto* in = relay.AddItem(group, "127.0.0.1", 0, "127.0.0.1", streams.senderPorts[i], -1, -1);
        relay.AddItem(group, "127.0.0.1", 0, "127.0.0.1", streams.receiverPorts[i], -1, -1);
        uint32_t address = 0;
        in->socket->GetLocalAddress(address, streams.entry[i]);
    }
    relay.StartServer();
    int64_t latency = 0, received = 0;
    // The first packets start each group switching.
    for (int warm = 0; warm < 3; ++warm) streams.Round(latency, received);
    latency = received = 0;
    for (auto _ : state) {
        if (!streams.Round(latency, received)) state.SkipWithError("packets lost");
    }
    Report(state, latency, received);
    relay.StopServer();
}

// The reference: one epoll thread forwarding every input socket's
// datagrams with recvmmsg and sendmmsg to the stream's receiver.
void BM_PlainForwarder(benchmark::State& state) {
    RaiseFileLimit();
    const int n = static_cast<int>(state.range(0));
    Streams streams(n);
    std::vector<int> inputs(n);
    std::vector<sockaddr_in> targets(n);
    const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    for (int i = 0; i < n; ++i) {
        inputs[i] = OpenLoopback(streams.entry[i]);
        targets[i] = Loopback(streams.receiverPorts[i]);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u32 = static_cast<uint32_t>(i);
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, inputs[i], &event);
    }
    std::atomic<bool> stop{false};
    std::thread forwarder([&] {
        constexpr int kBatch = 64;
        std::vector<char> storage(kBatch * 2048);
        mmsghdr messages[kBatch];
        iovec vectors[kBatch];
        epoll_event events[256];
        while (!stop) {
            const int ready = ::epoll_wait(epoll, events, 256, 1);
            for (int e = 0; e < ready; ++e) {
                const uint32_t i = events[e].data.u32;
                for (int k = 0; k < kBatch; ++k) {
                    vectors[k] = {storage.data() + k * 2048, 2048};
                    messages[k] = mmsghdr{};
                    messages[k].msg_hdr.msg_iov = &vectors[k];
                    messages[k].msg_hdr.msg_iovlen = 1;
                }
                const int got = ::recvmmsg(inputs[i], messages, kBatch, MSG_DONTWAIT, nullptr);
                for (int k = 0; k < got; ++k) {
                    vectors[k].iov_len = messages[k].msg_len;
                    messages[k].msg_hdr.msg_name = &targets[i];
                    messages[k].msg_hdr.msg_namelen = sizeof targets[i];
                }
                if (got > 0) ::sendmmsg(inputs[i], messages, static_cast<unsigned>(got), 0);
            }
        }
    });
    int64_t latency = 0, received = 0;
    streams.Round(latency, received);
    latency = received = 0;
    for (auto _ : state) {
        if (!streams.Round(latency, received)) state.SkipWithError("packets lost");
    }
    Report(state, latency, received);
    stop = true;
    forwarder.join();
    for (int fd : inputs) ::close(fd);
    ::close(epoll);
}

BENCHMARK(BM_UDPSwitchRelay)->Arg(100)->Arg(500)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainForwarder)->Arg(100)->Arg(500)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
