// Fuzzes the configuration file reader: any bytes parse, and every stored
// entry obeys the format's rules (key and value trimmed unless cut at their
// limits, no comment mark left, a non-empty key without "="), and the
// numeric checks take only numbers inside their setting's range.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "base/CConfigFileThread.h"
#include "base/config_checks.h"
#include "base/log.h"

namespace {

bool Trimmed(const char* text) {
    const size_t n = strlen(text);
    return n == 0 || (!strchr(" \t\r\n", text[0]) && !strchr(" \t\r\n", text[n - 1]));
}

bool Clean(const char* text) { return !strstr(text, "//") && !strchr(text, '#'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (QZAPI::SetLogProvider(nullptr), true);
    (void)quiet;
    if (size == 0)
        return 0;
    FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (!file)
        return 0;
    QZAPI::CConfigFileThread store(5000);
    store.Parse(file);
    fclose(file);
    for (const QZAPI::qz_cfg_entry& entry : store.GetEntries()) {
        const size_t keyLength = strnlen(entry.key, sizeof entry.key);
        const size_t valueLength = strnlen(entry.value, sizeof entry.value);
        if (keyLength == 0 || keyLength > 127 || valueLength > 511 || strchr(entry.key, '=') ||
            (keyLength < 127 && !Trimmed(entry.key)) || !Clean(entry.key) || !Clean(entry.value) ||
            (valueLength < 511 && !Trimmed(entry.value)))
            abort();
        if (store.GetValue(entry.key, nullptr) != entry.value)
            abort();
        // A value the checks take is a whole number inside its setting's
        // range; one they refuse says why.
        std::string reason;
        const std::optional<int32_t> value =
            QZAPI::CheckSettingValue(entry.key, entry.value, &reason);
        const QZAPI::NumericSetting* setting = QZAPI::FindNumericSetting(entry.key);
        if (value ? (setting != nullptr && (*value < setting->min || *value > setting->max))
                  : reason.empty())
            abort();
    }
    return 0;
}
