/*
 * Takes a command line through fixed stages: parse, find the command, check its fields, check its
 * channel, then execute with defaults filled in. The first stage that fails answers one error and
 * stops, so an executor sees only lines that passed the checks. An answer scope opened around the
 * whole run carries the sender's id and notes refusals.
 */
#include "api/handleServerCmd.h"

#include <limits>
#include <string>

#include "api/NetCmdAnswer.h"
#include "api/netcmd_commands.h"
#include "api/netcmd_events.h"
#include "api/netcmd_transport.h"
#include "api/netcmd_mask.h"
#include "base/log.h"
#include "base/number_text.h"
#include "platform/tick.h"
#include "telephony/CQZChannel.h"
#include "telephony/CQZServer.h"

namespace QZAPI {
namespace {

// A run of exactly 3 ms is already logged.
constexpr uint32_t kSlowRunMs = 3;

bool HoldsKind(std::string_view value, NetCmdFieldKind kind) {
    if (kind == NetCmdFieldKind::Number)
        return ParseWholeNumber(value).has_value();
    // Reading into 64 bits first lets the range be tested without wrapping: 4294967295 fits UInt32
    // but not Int32, and -1 the other way round.
    const std::optional<int64_t> number = ParseWholeInteger(value);
    if (!number)
        return false;
    if (kind == NetCmdFieldKind::UInt32)
        return *number >= 0 && *number <= std::numeric_limits<uint32_t>::max();
    return *number >= std::numeric_limits<int32_t>::min() &&
           *number <= std::numeric_limits<int32_t>::max();
}

// The channel an answer names: the line's CH (CH1 for the commands on a
// pair of channels) when it is a number, else -1.
int32_t AnswerChannel(const NetCmdCommand* command, const NetCmdFields& given) {
    // A command on a pair is recognised by its field list beginning with CH1; an unknown command
    // is null here and falls back to CH.
    const bool pair = command != nullptr && std::string_view(command->fields).starts_with("CH1");
    const char* key = pair ? "CH1" : "CH";
    if (!given.Has(key) || !HoldsKind(given.Get(key), NetCmdFieldKind::Int32))
        return -1;
    return given.GetInt(key);
}

// The first fault among the fields the command reads: one it needs that
// the line leaves out or empty, or a numeric one that holds no number of
// its kind. 0 when there is none.
int32_t FieldFault(const NetCmdCommand& command, const NetCmdFields& given) {
    // The list is separated by blanks, and a trailing '!' marks a needed field. For "CH! Port" the
    // first turn takes CH as needed, the second takes Port as optional and leaves the rest empty,
    // which ends the loop.
    std::string_view rest = command.fields;
    while (!rest.empty()) {
        const size_t blank = rest.find(' ');
        std::string_view key = rest.substr(0, blank);
        rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
        const bool needed = !key.empty() && key.back() == '!';
        if (needed)
            key.remove_suffix(1);
        const bool present = given.Has(key) && !given.Get(key).empty();
        if (needed && !present)
            return kReasonMissingField;
        const NetCmdFieldKind kind = NetCmdKindOf(key);
        // Optional fields are checked too: one may be left out, but a numeric one that is given
        // must hold a number.
        if (given.Has(key) && kind != NetCmdFieldKind::Text && !HoldsKind(given.Get(key), kind))
            return kReasonBadField;
    }
    return 0;
}

bool IsServerChannel(int32_t channel) {
    CQZServer* server = GetServer();
    return server != nullptr && channel >= 0 && channel < server->GetChannelCount();
}

void Execute(std::string_view line) {
    static const NetCmdFields kDefaults = NetCmdServerDefaults();
    // Parsed into an empty set rather than over the defaults, so the checks can tell what the line
    // itself gave.
    NetCmdFields given;
    const std::string name = ParseNetCmdLine(line, given);
    const NetCmdCommand* command = FindNetCmdCommand(name);
    // Found before the command is checked, so that even an unknown name is answered on the line's
    // channel.
    const int32_t channel = AnswerChannel(command, given);
    if (command == nullptr) {
        AnswerError(channel, kReasonUnknownCommand);
        return;
    }
    if (const int32_t fault = FieldFault(*command, given); fault != 0) {
        AnswerError(channel, fault);
        return;
    }
    // For ChannelOrAll, -1 skips the channel check, and a line without CH counts as -1 as well.
    const bool addressesChannel = command->target == NetCmdTarget::Channel ||
                                  (command->target == NetCmdTarget::ChannelOrAll && channel != -1);
    if (addressesChannel && !IsServerChannel(channel)) {
        AnswerError(channel, kReasonNoTarget);
        return;
    }
    // The line's values go over a copy of the defaults, so the executor finds both in one set.
    NetCmdFields fields = kDefaults;
    for (const auto& [key, value] : given.All())
        fields.Set(key, value);
    const NetCmdAnswerScope* scope = NetCmdAnswerScope::Current();
    command->execute(NetCmdRequest(fields, scope != nullptr ? scope->Client() : kNoNetCmdClient));
}

} // namespace

CQZChannel* FindChannel(int32_t number) {
    CQZServer* server = GetServer();
    return server != nullptr ? server->GetChannel(number) : nullptr;
}

CQZCallControl* FindCallControl(int32_t number) {
    CQZChannel* channel = FindChannel(number);
    return channel != nullptr ? channel->GetCallControl() : nullptr;
}

void AnswerError(int32_t channel, int32_t reason) {
    // The refusal is noted in the open scope or, without one, logged here; the error event is sent
    // either way.
    if (NetCmdAnswerScope* scope = NetCmdAnswerScope::Current())
        scope->NoteRefused(channel, reason);
    else
        WriteLog(QZ_LOG_WARNING, "Command refused: Error CH %d|Reason %d", channel, reason);
    SendEvent_Error(channel, reason);
}

void handleServerCmd(std::string_view line, int32_t client) {
    const uint32_t start = qzplat::tick_now();
    // Opened before the try block, so it outlasts the executor and is still open when an exception
    // is logged.
    NetCmdAnswerScope scope(client, line);
    try {
        Execute(line);
    } catch (...) {
        WriteLog(QZ_LOG_ERROR, "********handleServerCmd reached exception. [%s]",
                 MaskSecrets(line).c_str());
    }
    const uint32_t took = qzplat::tick_elapsed(qzplat::tick_now(), start);
    if (took >= kSlowRunMs)
        WriteLog(QZ_LOG_WARNING, "handleServerCmd takes %u ms to run[%s]", took,
                 MaskSecrets(line).c_str());
}

} // namespace QZAPI
