#pragma once
// Shared steps of the benchmarks that drive the engine with real peers:
// they measure for minutes, so the smoke run of `make test` (a minimum time
// below 0.1 s) runs each once, briefly; without their peers they measure
// nothing and say so.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "support/run_command.h"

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

// Runs the registered benchmarks.
inline int RunRegisteredBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace qzbench
