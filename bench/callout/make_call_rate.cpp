// The call rate of outgoing calls: the whole engine in this process, driven
// over the command protocol, keeps N channels busy with calls to a sipp UAS
// (Make, Connected, HangUp, Idle), counts completed and failed calls and
// reads the CPU time of the engine's server thread, which runs all SIP work.
// The reference is sipp's own figure against itself (PEERS.md: about 4,000
// to 5,000 calls/s here), measured by the same machine in its own run.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sip/CQZSIPServer.h"
#include "sip/sip_object_factory.h"
#include "support/peer_process.h"
#include "support/sip_engine.h"
#include "telephony/qz_object_factory.h"

namespace {

using Clock = std::chrono::steady_clock;

// The CPU clock of the server thread, set when that thread starts.
std::atomic<clockid_t> g_serverClock{0};
// Stored only after the clock id, so a reader that sees true here also reads a valid id in
// g_serverClock.
std::atomic<bool> g_haveServerClock{false};

// The SIP server, telling which thread is its server thread.
class TimedServer : public QZSIPAPI::CQZSIPServer {
  public:
    // pthread_self() names the server thread only when called on it, so the clock is taken here,
    // ahead of the base class's own start work, which still has to run.
    void OnThreadStart() override {
        clockid_t clock{};
        if (pthread_getcpuclockid(pthread_self(), &clock) == 0) {
            g_serverClock.store(clock);
            g_haveServerClock.store(true);
        }
        QZSIPAPI::CQZSIPServer::OnThreadStart();
    }
};

// Swaps in TimedServer for the server object alone; every other type still comes from the
// framework's own factory.
QZAPI::CQZObject* CreateTimed(int32_t type) {
    if (type == QZAPI::QZ_OBJECT_SERVER) return new TimedServer();
    return QZSIPAPI::CreateFrameworkObject(type);
}

const QZAPI::qz_object_factory kFactory{CreateTimed, QZSIPAPI::DestroyFrameworkObject};

// CPU seconds of the server thread so far.
double ServerCpuSeconds() {
    if (!g_haveServerClock.load()) return 0;
    timespec t{};
    if (clock_gettime(g_serverClock.load(), &t) != 0) return 0;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The port is left at 0, so the kernel picks a free loopback port; getsockname reads back which
// one, and the socket is closed so that sipp can bind it.
uint16_t FreeUdpPort() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// The channel number of an event line: for "Connected CH 12|..." the text after " CH " is read up
// to the first non-digit, giving 12. A line without " CH " gives -1, which the caller skips.
int ChannelOf(const std::string& line) {
    const size_t at = line.find(" CH ");
    return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + 4);
}

// A closed loop: each channel has one call at a time, and its Idle event places the next, so the
// engine and sipp set the pace rather than a timer. With 32 channels an iteration is 256 calls, 32
// placed up front and 224 from the Idle branch.
void BM_MakeCallRate(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    const int callsPerIteration = channels * 8;
    qztest::SipEngine engine({{"qzsrv.sip.channum.per.span", std::to_string(channels)}}, &kFactory);
    if (!engine.Started()) {
        state.SkipWithError("engine did not start");
        return;
    }
    const uint16_t port = FreeUdpPort();
    qztest::PeerProcess uas({"sipp", "-sn", "uas", "-i", "127.0.0.1", "-p", std::to_string(port),
                             "-mp", std::to_string(FreeUdpPort()), "-nostdin", "-timeout", "300"},
                            "");
    // sipp needs a moment to bind its port before the first call reaches it.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string callee = "Callee sip:uas@127.0.0.1:" + std::to_string(port);
    int64_t completed = 0;
    int64_t failed = 0;
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        const double cpuStart = ServerCpuSeconds();
        const auto start = Clock::now();
        // Whether each channel's current call was answered. Idle ends answered and failed calls
        // alike, so this flag is what tells them apart.
        std::vector<bool> connected(static_cast<size_t>(channels), false);
        int placed = 0;
        int ended = 0;
        for (int c = 0; c < channels; ++c, ++placed)
            engine.Command("Make CH " + std::to_string(c) + "|Caller sip:bench@127.0.0.1|" + callee);
        // Waits for calls ended, not calls placed, so the last calls finish inside the measured
        // time and leave no Idle events to be counted by the next iteration.
        while (ended < callsPerIteration) {
            // The 10 s apply to each wait, not to the whole iteration, so a long run goes on as
            // long as events keep coming.
            const auto line = engine.WaitFor("", std::chrono::seconds(10));
            if (!line) {
                state.SkipWithError("no event within 10 s");
                return;
            }
            const int c = ChannelOf(*line);
            // Also keeps c a valid index into connected.
            if (c < 0 || c >= channels) continue;
            if (line->rfind("Connected", 0) == 0) {
                connected[static_cast<size_t>(c)] = true;
                // Hanging up at once leaves no hold time, so the figure is about setup and
                // teardown.
                engine.Command("HangUp CH " + std::to_string(c) + "|CODE 0|DESC --");
            } else if (line->rfind("Idle", 0) == 0) {
                // Failed calls count as ended too; otherwise the loop would wait for calls that
                // never come.
                ++ended;
                (connected[static_cast<size_t>(c)] ? completed : failed) += 1;
                // Cleared before the next Make, or a following call that fails would be counted as
                // completed.
                connected[static_cast<size_t>(c)] = false;
                if (placed < callsPerIteration) {
                    ++placed;
                    engine.Command("Make CH " + std::to_string(c) +
                                   "|Caller sip:bench@127.0.0.1|" + callee);
                }
            } else if (line->rfind("Error", 0) == 0) {
                state.SkipWithError(line->c_str());
                return;
            }
        }
        wall += std::chrono::duration<double>(Clock::now() - start).count();
        cpu += ServerCpuSeconds() - cpuStart;
    }
    uas.Stop();
    state.SetItemsProcessed(completed);
    state.counters["calls_per_s"] = wall > 0 ? static_cast<double>(completed) / wall : 0;
    state.counters["failed"] = static_cast<double>(failed);
    // 100 means that the server thread kept one CPU fully busy.
    state.counters["server_cpu_pct"] = wall > 0 ? 100.0 * cpu / wall : 0;
    // Example: 0.064 s of CPU over 1,280 completed calls (5 iterations of 256) is 50 us per call.
    state.counters["server_cpu_us_per_call"] =
        completed > 0 ? 1e6 * cpu / static_cast<double>(completed) : 0;
}

// The reference: sipp's own UAC against the same sipp UAS, with as many
// calls at a time, in the same run.
void BM_SippReference(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    const int calls = channels * 8;
    const uint16_t port = FreeUdpPort();
    qztest::PeerProcess uas({"sipp", "-sn", "uas", "-i", "127.0.0.1", "-p", std::to_string(port),
                             "-mp", std::to_string(FreeUdpPort()), "-nostdin", "-timeout", "300"},
                            "");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    double wall = 0;
    int64_t failed = 0;
    for (auto _ : state) {
        // The time covers starting the sipp process as well as its calls.
        const auto start = Clock::now();
        // The rate of 100000 is far above what is reached, so the limit of calls at a time (-l)
        // sets the pace, as the channels do in BM_MakeCallRate.
        qztest::PeerProcess uac({"sipp", "-sn", "uac", "127.0.0.1:" + std::to_string(port), "-i",
                                 "127.0.0.1", "-p", std::to_string(FreeUdpPort()), "-mp",
                                 std::to_string(FreeUdpPort()), "-m", std::to_string(calls), "-l",
                                 std::to_string(channels), "-r", "100000", "-d", "0", "-nostdin",
                                 "-timeout", "60"},
                                "");
        if (uac.Wait(60000) != 0) ++failed;
        wall += std::chrono::duration<double>(Clock::now() - start).count();
    }
    uas.Stop();
    // Counts the calls asked for, not those completed, so read it together with failed_runs.
    state.counters["calls_per_s"] =
        wall > 0 ? static_cast<double>(calls) * static_cast<double>(state.iterations()) / wall : 0;
    state.counters["failed_runs"] = static_cast<double>(failed);
}

// Real time, because the work is done by other processes while this thread waits.
BENCHMARK(BM_SippReference)->Arg(1)->Arg(8)->Arg(32)->Iterations(5)->UseRealTime()->Unit(
    benchmark::kMillisecond);

BENCHMARK(BM_MakeCallRate)->Arg(1)->Arg(8)->Arg(32)->Iterations(5)->UseRealTime()->Unit(
    benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
