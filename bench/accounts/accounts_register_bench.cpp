// 500 client accounts registering at once against kamailio
// (bench/registrar/kamailio-registrar.cfg: digest with qop=auth, locations
// in memory). The engine loads the accounts from its settings; all of them
// send their first REGISTER in the same per-second check, answer the 401
// and are registered. Figures: the registrations per second from the first
// account up to the last (from their "RegStatus" lines), the time until all
// are up, how many were refused on the way, and the CPU the engine's
// process spent meanwhile. The reference, in the same run against the same
// kamailio: sipp registering as many users (tests/interop/sipp/
// register_auth.xml), offered as fast as sipp can.
//
// `make bench` runs it in full. With a minimum time below 0.1 s (the smoke
// run of `make test`) it registers 20 accounts, so it stays compiled and
// working.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/peer_bench.h"
#include "sip/CQZSIPServer.h"
#include "support/free_ports.h"
#include "support/peer_process.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"
#include "support/sip_engine.h"
#include "support/udp_probe.h"

namespace {

using namespace qztest;
using Clock = std::chrono::steady_clock;

bool g_brief = false;

const std::string kKamailioConfig =
    std::string(QZ_SOURCE_DIR) + "/bench/registrar/kamailio-registrar.cfg";
const std::string kScenario =
    std::string(QZ_SOURCE_DIR) + "/tests/interop/sipp/register_auth.xml";

int Accounts() { return g_brief ? 20 : 500; }

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}


struct Kamailio {
    ScratchDir dir;
    uint16_t port = FreeUdpPort();
    PeerProcess process{{"kamailio", "-f", kKamailioConfig, "-A", "KPORT=" + std::to_string(port),
                         "-A", "KPASS=\"secret\"", "-P", dir.File("k.pid"), "-Y", dir.Path(),
                         "-DD", "-E"},
                        dir.File("kamailio.log")};
    // False, with the benchmark skipped, when it did not start.
    bool Ready(benchmark::State& state) {
        if (process.Started() && qzbench::KamailioAnswers(port)) return true;
        state.SkipWithError("kamailio did not start");
        return false;
    }
};

SipEngine::Settings AccountSettings(int count, uint16_t kamailioPort) {
    SipEngine::Settings settings = {{"qzsrv.log.level", "1"},
                                    {"qzsrv.sip.reg.client.num", std::to_string(count)}};
    const std::string proxy = "127.0.0.1:" + std::to_string(kamailioPort);
    for (int n = 1; n <= count; ++n) {
        const std::string number = std::to_string(n);
        const std::string key = "qzsrv.sip.reg" + number + ".";
        settings[key + "username"] = std::string("a").append(number);
        settings[key + "domain"] = "127.0.0.1";
        settings[key + "proxy"] = proxy;
        settings[key + "password"] = "secret";
        settings[key + "expire"] = "3600";
    }
    return settings;
}

void BM_EngineAccountsRegisterAtOnce(benchmark::State& state) {
    for (auto _ : state) {
        Kamailio kamailio;
        if (!kamailio.Ready(state)) return;
        const int count = Accounts();
        SipEngine engine(AccountSettings(count, kamailio.port));
        if (!engine.Started()) {
            state.SkipWithError("engine did not start");
            return;
        }
        // The first REGISTERs go out about two seconds after loading; the
        // CPU is counted from the first answer to the last.
        int up = 0;
        int refused = 0;
        Clock::time_point first, last;
        double cpuAtFirst = 0;
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
        while (up < count && Clock::now() < deadline) {
            const auto line = engine.WaitFor("RegStatus", std::chrono::seconds(5));
            if (!line) continue;
            if (EventField(*line, "Status") != "1") {
                ++refused;
                continue;
            }
            if (up++ == 0) {
                first = Clock::now();
                cpuAtFirst = CpuSeconds();
            }
            last = Clock::now();
        }
        const double cpu = CpuSeconds() - cpuAtFirst;
        const double seconds = std::chrono::duration<double>(last - first).count();
        const double rate = up > 1 && seconds > 0 ? (up - 1) / seconds : 0;
        std::printf("engine: %d of %d accounts up in %.3f s after the first (%.0f/s), %d refused,"
                    " engine CPU %.3f s (%.0f%% of one core)\n",
                    up, count, seconds, rate, refused, cpu, seconds > 0 ? 100 * cpu / seconds : 0);
        state.counters["accounts_up"] = up;
        state.counters["registrations_per_s"] = rate;
        state.counters["seconds_to_all"] = seconds;
        state.counters["refused"] = refused;
        state.counters["engine_cpu_s"] = cpu;
        state.SetIterationTime(seconds > 0 ? seconds : 1);
        if (up < count) state.SkipWithError("not every account registered");
    }
}


void BM_SippRegistersAsManyUsers(benchmark::State& state) {
    for (auto _ : state) {
        Kamailio kamailio;
        if (!kamailio.Ready(state)) return;
        const int count = Accounts();
        const std::string log = kamailio.dir.File("sipp.log");
        // Offered as fast as sipp can, as the accounts send theirs in one
        // burst.
        PeerProcess sipp({"sipp", "127.0.0.1:" + std::to_string(kamailio.port), "-sf", kScenario,
                          "-i", "127.0.0.1", "-p", std::to_string(FreeUdpPort()), "-m",
                          std::to_string(count), "-r", "50000", "-au", "u1", "-ap",
                          "secret", "-aa", "-timeout", "60", "-timeout_error", "-nostdin"},
                         log);
        const Clock::time_point start = Clock::now();
        const int exit = sipp.Wait(120000);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double rate = qzbench::SippCallRate(ReadFileBytes(log));
        std::printf("sipp: %d users, exit %d, %.0f registrations/s (its call rate), %.3f s\n",
                    count, exit, rate, seconds);
        state.counters["registrations_per_s"] = rate;
        state.counters["seconds_to_all"] = seconds;
        state.SetIterationTime(seconds);
        if (exit != 0) state.SkipWithError("sipp reported failed registrations");
    }
}

} // namespace

int main(int argc, char** argv) {
    g_brief = qzbench::IsBriefRun(argc, argv);
    if (!qzbench::HavePeers({"sipp", "kamailio"})) return 0;
    benchmark::RegisterBenchmark("BM_EngineAccountsRegisterAtOnce", BM_EngineAccountsRegisterAtOnce)
        ->Iterations(1)
        ->UseManualTime();
    benchmark::RegisterBenchmark("BM_SippRegistersAsManyUsers", BM_SippRegistersAsManyUsers)
        ->Iterations(1)
        ->UseManualTime();
    return qzbench::RunRegisteredBenchmarks(argc, argv);
}
