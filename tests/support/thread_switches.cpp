/*
 * Adds up the two context-switch counters in the kernel's status file of a thread.
 */
#include "support/thread_switches.h"

#include <fstream>
#include <string>

namespace qztest {

uint64_t ThreadSwitches(uint32_t tid) {
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    uint64_t total = 0;
    std::string line;
    while (std::getline(status, line)) {
        // Matches at the line start only, since the first name also occurs inside the second.
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
            line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
            total += std::stoull(line.substr(line.find(':') + 1));
    }
    return total;
}

}  // namespace qztest
