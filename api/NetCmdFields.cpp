/*
 * Turns a text line into a name and a map of texts, and reads typed values back from it. A caller
 * first fills the map from one of the defaults functions; ParseNetCmdLine then writes the line's
 * fields over it, so a key missing from the line keeps its default. Values stay text until GetInt
 * or GetUInt converts them.
 */
#include "api/NetCmdFields.h"

#include "base/ascii.h"
#include "base/number_text.h"

namespace QZAPI {
namespace {

constexpr std::string_view kSeparators = " |";

std::string_view SkipBlanks(std::string_view text) {
    const size_t start = text.find_first_not_of(' ');
    return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

// " CH  5" gives the key "CH" and the value "5". Blanks inside or at the end of a value are kept,
// and a field of blanks alone stores nothing.
void ParseField(std::string_view field, NetCmdFields& fields) {
    const size_t start = field.find_first_not_of(kSeparators);
    if (start == std::string_view::npos)
        return;
    field.remove_prefix(start);
    const size_t keyEnd = field.find_first_of(kSeparators);
    if (keyEnd == std::string_view::npos) {
        // A key without a value still replaces its default: a bare "CH" reads as 0 through GetInt,
        // not as -1.
        fields.Set(field, "");
        return;
    }
    fields.Set(field.substr(0, keyEnd), SkipBlanks(field.substr(keyEnd)));
}

}  // namespace

void NetCmdFields::Set(std::string_view key, std::string_view value) {
    auto it = m_values.find(key);
    if (it == m_values.end())
        m_values.emplace(std::string(key), std::string(value));
    else
        it->second.assign(value);
}

bool NetCmdFields::Has(std::string_view key) const { return m_values.find(key) != m_values.end(); }

const std::string& NetCmdFields::Get(std::string_view key) const {
    // The static string gives an absent key something to refer to after the call returns. A
    // reference to a present value, in contrast, shows later changes made by Set.
    static const std::string kEmpty;
    auto it = m_values.find(key);
    return it == m_values.end() ? kEmpty : it->second;
}

int32_t NetCmdFields::GetInt(std::string_view key) const { return ParseInt32Prefix(Get(key)); }

uint32_t NetCmdFields::GetUInt(std::string_view key) const { return ParseUInt32Prefix(Get(key)); }

// This sweeps the whole map, so a default of "--" would be emptied as well.
void NetCmdFields::EmptyDashValues() {
    for (auto& entry : m_values) {
        if (entry.second == "--")
            entry.second.clear();
    }
}

NetCmdFields NetCmdServerDefaults() {
    NetCmdFields d;
    // -1 lets a reader tell a missing channel from channel 0.
    for (const char* key : {"CH", "CH1", "CH2", "Begin", "End"})
        d.Set(key, "-1");
    for (const char* key : {"MaxDigit", "MaxTime", "Random"})
        d.Set(key, "0");
    for (const char* key : {"CODE", "SAMPLE", "BIT"})
        d.Set(key, "3");
    for (const char* key : {"Caller", "Callee", "File", "TermStr", "Header", "Footer", "Str", "DESC",
                            "URI", "Contact", "AuthName", "AuthPassword", "IN", "OUT", "FLAG"})
        d.Set(key, "");
    return d;
}

NetCmdFields NetCmdClientDefaults() {
    NetCmdFields d;
    for (const char* key : {"CH", "Begin", "End"})
        d.Set(key, "-1");
    for (const char* key : {"Status", "Key", "Reason", "RegTime", "Ticks"})
        d.Set(key, "0");
    // CODE is empty here but "3" in the command defaults, so the two sets are not interchangeable.
    for (const char* key : {"Caller", "Callee", "DestAddr", "ViaAddr", "IP", "Port", "DTMF",
                            "MsgWaiting", "MsgAccount", "VoiceMsg", "CODE", "DESC"})
        d.Set(key, "");
    return d;
}

std::string ParseNetCmdLine(std::string_view line, NetCmdFields& fields) {
    const size_t nameEnd = line.find_first_of(kSeparators);
    std::string_view rest;
    if (nameEnd != std::string_view::npos)
        rest = line.substr(nameEnd + 1);
    // "Play CH 3|File a b.wav" arrives here as "CH 3|File a b.wav" and yields CH = "3" and File =
    // "a b.wav"; only the bar ends a value.
    while (!rest.empty()) {
        const size_t bar = rest.find('|');
        ParseField(rest.substr(0, bar), fields);
        rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
    }
    fields.EmptyDashValues();
    // Without a separator nameEnd is npos and the whole line is the name. A line that starts with
    // a blank has an empty name.
    return std::string(line.substr(0, nameEnd));
}

bool NetCmdNameIs(std::string_view name, std::string_view expected) {
    return EqualsNoCaseAscii(name, expected);
}

}  // namespace QZAPI
