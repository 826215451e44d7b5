#pragma once
// The parsed form of one command or event line: the line's name and a map
// from key to value text, and the tokenizer that fills it.
//
// Grammar: the name runs to the first blank or "|"; the rest is fields
// separated by "|"; a field is a key (up to a blank) and a value (after the
// blanks that follow the key, to the end of the field). A value of exactly
// "--" is empty. Keys count case; a key given twice keeps its last value.
// The tokenizer keeps no state of its own and runs on any thread.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace QZAPI {

class NetCmdFields {
public:
    void Set(std::string_view key, std::string_view value);
    bool Has(std::string_view key) const;
    // The value text; "" for a key that is absent.
    const std::string& Get(std::string_view key) const;
    const char* GetText(std::string_view key) const { return Get(key).c_str(); }
    // A decimal integer with an optional sign, saturated to the 32-bit range;
    // an empty or non-numeric value reads as 0.
    int32_t GetInt(std::string_view key) const;
    // The same for the unsigned fields (BeginByte, BytesDone, Ticks).
    uint32_t GetUInt(std::string_view key) const;

    // Every value that is exactly "--" becomes empty.
    void EmptyDashValues();

    size_t Size() const { return m_values.size(); }
    const std::map<std::string, std::string, std::less<>>& All() const { return m_values; }

private:
    std::map<std::string, std::string, std::less<>> m_values;
};

// The defaults the engine assumes for the fields of a command line.
NetCmdFields NetCmdServerDefaults();
// The defaults a client assumes for the fields of an event line.
NetCmdFields NetCmdClientDefaults();

// Answers the line's name and stores its fields in the map, over the defaults
// the caller put there first. Lines are never rejected.
std::string ParseNetCmdLine(std::string_view line, NetCmdFields& fields);

// Line names are compared ignoring (ASCII) case.
bool NetCmdNameIs(std::string_view name, std::string_view expected);

}  // namespace QZAPI
