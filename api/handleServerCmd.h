#pragma once
#include <cstdint>
#include <string_view>

namespace QZAPI {

// Runs one command line on the command server thread: parses it, checks it
// against its command (netcmd_commands.h), runs the executor of its name
// (ignoring case) and answers every failure, an unknown name too, with
// "Error CH %d|Reason %d", logged once at warning level. client is the id of
// the sending command client: answers go to it alone (kNoNetCmdClient: a
// line from no client, whose answers are routed by their channel); Handle
// applies to it. Never throws: an exception is logged and the next line runs.
void handleServerCmd(std::string_view line, int32_t client);

} // namespace QZAPI
