// Fuzzes the command-line tokenizer with arbitrary bytes; lines whose parts
// the writers can carry are rebuilt and must parse back to the same fields.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "api/NetCmdLineBuilder.h"
#include "api/NetCmdFields.h"
#include "api/netcmd_mask.h"
#include "base/log.h"

namespace {

bool Carriable(std::string_view text) {
    // The length 4 is given because a view made from the bare literal would end before the NUL,
    // and values holding one would slip through.
    return text.find_first_of(std::string_view("|\r\n\0", 4)) == std::string_view::npos;
}

// Rebuilds the line from the parsed name and fields, then parses it again and wants the same name
// and the same field list. A name or value with a character that cannot be carried ends the check
// without a finding.
void CheckRoundTrip(const std::string& name, const QZAPI::NetCmdFields& fields) {
    if (name.empty() || name.find_first_of(std::string_view(" |\r\n\0", 5)) != std::string::npos)
        return;
    QZAPI::NetCmdLineBuilder builder(name);
    for (const auto& [key, value] : fields.All()) {
        if (!Carriable(value))
            return;
        builder.Text(key, value);
    }
    std::string line = builder.Finish();
    if (line.empty())
        return;  // too long for one line
    // The last character Finish wrote is taken off, so the parser gets the line without its end.
    // The empty check above must come first, since pop_back on an empty string is undefined.
    line.pop_back();
    QZAPI::NetCmdFields again;
    if (QZAPI::ParseNetCmdLine(line, again) != name || again.All() != fields.All())
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (QZAPI::SetLogProvider(nullptr), true);
    (void)quiet;
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    QZAPI::NetCmdFields fields;
    const std::string name = QZAPI::ParseNetCmdLine(line, fields);
    // The name must be the exact leading bytes of the line.
    if (name.size() > line.size() || line.substr(0, name.size()) != name)
        abort();
    for (const auto& [key, value] : fields.All()) {
        if (key.empty() || key.find_first_of(" |") != std::string::npos ||
            value.find('|') != std::string::npos || value == "--")
            abort();
    }
    (void)fields.GetInt("CH");
    (void)fields.GetUInt("BeginByte");
    CheckRoundTrip(name, fields);
    const std::string masked = QZAPI::MaskSecrets(line);
    (void)masked;
    return 0;
}
