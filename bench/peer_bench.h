#pragma once
// Shared steps of the benchmarks that drive the engine with real peers:
// they measure for minutes, so the smoke run of `make test` (a minimum time
// below 0.1 s) runs each once, briefly; without their peers they measure
// nothing and say so.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/udp_probe.h"

namespace qzbench {

inline bool IsBriefRun(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* minTime = std::strstr(argv[i], "--benchmark_min_time=");
        if (minTime != nullptr && std::atof(minTime + 21) < 0.1) return true;
    }
    return false;
}

// True when every program is installed; otherwise prints which are missing.
inline bool HavePeers(std::initializer_list<const char*> programs) {
    std::string missing;
    for (const char* program : programs) {
        const std::string probe = std::string("command -v ") + program;
        if (qztest::RunCommand({"sh", "-c", probe}, 5000).exit_code != 0) {
            missing += missing.empty() ? program : std::string(", ") + program;
        }
    }
    if (!missing.empty()) std::printf("%s not installed: nothing to measure\n", missing.c_str());
    return missing.empty();
}

// The cumulative call rate of sipp's last statistics screen.
inline double SippCallRate(const std::string& log) {
    const size_t line = log.rfind("Call Rate");
    if (line == std::string::npos) return 0;
    const size_t second = log.find('|', log.find('|', line) + 1);
    return second == std::string::npos ? 0 : std::atof(log.c_str() + second + 1);
}

// True once kamailio answers an OPTIONS on the port of 127.0.0.1.
inline bool KamailioAnswers(uint16_t port) {
    qztest::UdpProbe probe;
    const std::string options = "OPTIONS sip:127.0.0.1:" + std::to_string(port) +
                                " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" +
                                std::to_string(probe.Port()) +
                                ";rport;branch=z9hG4bK-ready\r\nFrom: <sip:b@127.0.0.1>;tag=1\r\n"
                                "To: <sip:k@127.0.0.1>\r\nCall-ID: ready@127.0.0.1\r\nCSeq: 1 "
                                "OPTIONS\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
    for (int attempt = 0; attempt < 50; ++attempt) {
        probe.SendTo(port, options);
        if (const auto reply = probe.Receive(200)) {
            const std::string text(reply->bytes.begin(), reply->bytes.end());
            if (text.rfind("SIP/2.0 200", 0) == 0) return true;
        }
    }
    return false;
}

struct RateFigures {
    double rate = 0;     // the highest rate asked of sipp without a failed call
    double achieved = 0; // the most sipp achieved per second in those runs
};

// Runs sipp at each rate in turn until a run fails; `run` answers what sipp
// achieved per second at the rate, 0 when a call failed. Prints each run
// as "name: rate unit asked, ...".
inline RateFigures BestRate(const char* name, const char* unit, const std::vector<int>& rates,
                            const std::function<double(int)>& run) {
    RateFigures best;
    for (int rate : rates) {
        const double achieved = run(rate);
        std::printf("%s: %d %s asked, %s, sipp achieved %.0f/s\n", name, rate, unit,
                    achieved > 0 ? "no failed call" : "failed", achieved);
        std::fflush(stdout);
        if (achieved == 0) break;
        best.rate = rate;
        best.achieved = std::max(best.achieved, achieved);
    }
    return best;
}

inline void ReportRate(benchmark::State& state, const RateFigures& figures) {
    state.counters["asked_per_s"] = figures.rate;
    state.counters["peak_done_per_s"] = figures.achieved;
}

// Runs the registered benchmarks.
inline int RunRegisteredBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace qzbench
