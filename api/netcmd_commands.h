#pragma once
// The command vocabulary of the engine: every command with its executor,
// what its CH addresses and the fields it reads, and every reason an
// "Error" line gives. handleServerCmd checks a line against its command's
// entry before the executor runs; docs/protocol.md is checked against these
// tables by a test.

#include <cstdint>
#include <span>
#include <string_view>

#include "api/netcmd_executors.h"

namespace QZAPI {

// What a command's CH names, checked before its executor runs.
enum class NetCmdTarget {
    Channel,      // a channel of the server: CH must be given and exist (100001)
    ChannelOrAll, // GetStatus: a channel as above, or no CH for all channels
    Other,        // a room, an account, a pair of channels, a range: the executor checks
};

struct NetCmdCommand {
    const char* name;
    NetCmdExecutor execute;
    NetCmdTarget target;
    // The fields the command reads, blank-separated; a "!" after a key marks
    // one the line must give (not empty).
    const char* fields;
};

// The kinds of value a field takes. Numeric fields must hold a decimal
// integer (Freq: a decimal number) when a line gives them.
enum class NetCmdFieldKind { Text, Int32, UInt32, Number };

NetCmdFieldKind NetCmdKindOf(std::string_view key);

std::span<const NetCmdCommand> NetCmdCommands();
// The command of the name (ignoring case); null for an unknown name.
const NetCmdCommand* FindNetCmdCommand(std::string_view name);

struct NetCmdReasonText {
    int32_t reason;
    const char* meaning;
};
std::span<const NetCmdReasonText> NetCmdReasons();

} // namespace QZAPI
