#pragma once
#include <cstdint>
#include <string_view>

namespace QZAPI {

// Runs one command line on the command server thread: parses it, runs the
// executor of its name (ignoring case; an unknown name is ignored) and
// answers a failure with "Error CH %d|Reason %d". client is the id of the
// sending command client (kNoNetCmdClient when none); Handle applies to it.
// Never throws: an exception is logged and the next line runs.
void handleServerCmd(std::string_view line, int32_t client);

} // namespace QZAPI
