// The text command protocol over loopback TCP, against the engine's command
// server over a scripted tree of two channels:
//   command lines per second run from one client ("GetChanStatus CH 0",
//   each answered by one Status line), and event lines per second delivered
//   to 1 and to 100 clients (a writer thread queues the lines, each client
//   reads all of them). The reference is a plain loopback TCP connection in
//   the same run that carries the same lines from one socket to another.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/netcmd_transport.h"
#include "base/log.h"
#include "telephony/QZNetCmdServerAddress.h"
#include "tests/support/ScriptedTree.h"

namespace {

constexpr int kLinesPerIteration = 256;
const std::string kCommand = "GetChanStatus CH 0\n";
const std::string kEvent = "Dialing CH 0|Caller sip:alice@10.0.0.1|Callee sip:bob@10.0.0.2\n";

int ConnectTo(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    server.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Reads from every socket until each has delivered `lines` more line feeds;
// false when a socket stays silent for 5 s.
bool ReadLines(const std::vector<int>& fds, int lines) {
    std::vector<int> left(fds.size(), lines);
    std::vector<pollfd> entries;
    for (int fd : fds)
        entries.push_back(pollfd{fd, POLLIN, 0});
    size_t done = 0;
    char buffer[65536];
    while (done < fds.size()) {
        if (::poll(entries.data(), entries.size(), 5000) <= 0)
            return false;
        for (size_t i = 0; i < entries.size(); ++i) {
            if ((entries[i].revents & POLLIN) == 0 || left[i] == 0)
                continue;
            const ssize_t n = ::recv(fds[i], buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            for (ssize_t k = 0; k < n; ++k)
                left[i] -= buffer[k] == '\n' ? 1 : 0;
            if (left[i] <= 0) {
                left[i] = 0;
                entries[i].events = 0;
                ++done;
            }
        }
    }
    return true;
}

// The engine side: the command-server switch on and a scripted tree whose
// Init starts the command server on a free port.
class Engine {
  public:
    Engine() : m_tree(SwitchOn()) {}
    ~Engine() {
        for (int fd : m_clients)
            ::close(fd);
    }
    uint16_t Port() const { return QZAPI::GetNetCmdServerPort(); }

    // count clients connected and known to be accepted (each has read one
    // line of a probe that reaches every client).
    const std::vector<int>& Clients(size_t count) {
        while (m_clients.size() < count)
            m_clients.push_back(ConnectTo(Port()));
        for (;;) {
            QZAPI::SendEventToClients(1, "Ringing CH 1\n");
            if (Probe())
                return m_clients;
        }
    }

  private:
    static int SwitchOn() {
        QZAPI::SetLogProvider(nullptr);
        QZAPI::SetNetCmdServerAddress("127.0.0.1", 0, 0);
        return 2;
    }
    // True when every client got the probe within 100 ms; drains them.
    bool Probe() {
        bool all = true;
        char buffer[4096];
        for (int fd : m_clients) {
            pollfd entry{fd, POLLIN, 0};
            if (::poll(&entry, 1, 100) <= 0) {
                all = false;
                continue;
            }
            while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
            }
        }
        return all;
    }

    qztest::ScriptedTree m_tree;
    std::vector<int> m_clients;
};

Engine& TheEngine() {
    static Engine engine;
    return engine;
}

void BM_CommandLinesFromOneClient(benchmark::State& state) {
    const int fd = TheEngine().Clients(1).front();
    std::string batch;
    for (int i = 0; i < kLinesPerIteration; ++i)
        batch += kCommand;
    for (auto _ : state) {
        if (!SendAll(fd, batch) || !ReadLines({fd}, kLinesPerIteration)) {
            state.SkipWithError("the command server stopped answering");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kLinesPerIteration);
}
BENCHMARK(BM_CommandLinesFromOneClient)->UseRealTime();

void BM_EventLinesToClients(benchmark::State& state) {
    const auto count = static_cast<size_t>(state.range(0));
    const std::vector<int> clients(TheEngine().Clients(count).begin(),
                                   TheEngine().Clients(count).begin() + count);
    for (auto _ : state) {
        for (int i = 0; i < kLinesPerIteration; ++i)
            QZAPI::SendEventToClients(0, kEvent);
        if (!ReadLines(clients, kLinesPerIteration)) {
            state.SkipWithError("event lines stopped arriving");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kLinesPerIteration * static_cast<int64_t>(count));
}
BENCHMARK(BM_EventLinesToClients)->Arg(1)->Arg(100)->UseRealTime();

// The reference: the same event lines written on one end of a plain loopback
// connection and read on the other, by the same thread.
void BM_PlainLoopbackLines(benchmark::State& state) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const int writer = ConnectTo(ntohs(address.sin_port));
    const int reader = ::accept(listener, nullptr, nullptr);
    std::string batch;
    for (int i = 0; i < kLinesPerIteration; ++i)
        batch += kEvent;
    for (auto _ : state) {
        if (!SendAll(writer, batch) || !ReadLines({reader}, kLinesPerIteration)) {
            state.SkipWithError("loopback failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kLinesPerIteration);
    ::close(reader);
    ::close(writer);
    ::close(listener);
}
BENCHMARK(BM_PlainLoopbackLines)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
