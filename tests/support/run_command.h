#pragma once

#include <string>
#include <vector>

// Runs a program (no shell) with a time limit and collects its standard
// output; standard error goes to /dev/null. A program still running at the
// limit is killed by its process id.

namespace qztest {

struct CommandResult {
    int exit_code = -1;  // -1 when it could not start, was killed or crashed
    bool timed_out = false;
    std::string output;
};

CommandResult RunCommand(const std::vector<std::string>& argv, int timeout_ms);

}  // namespace qztest
