#pragma once
#include <string_view>
#include <vector>

namespace QZAPI {

// Turns one event line into a call of the matching receiver of the global
// event interface (the environment), on the command client thread. False for
// an empty line or when no environment is registered, else true (also for a
// name no receiver matches). Never throws.
bool handleClientCmd(std::string_view line);

// The names of the event lines a client understands, in the order tried.
std::vector<std::string_view> NetCmdEventNames();

} // namespace QZAPI
