#pragma once
// The numeric settings and the values they may take. GetConfigInt and
// GetConfigLong take a value only when it is a whole decimal number inside
// its setting's range; otherwise they log the key once and answer the
// caller's default. The settings the engine cannot run without a sound
// value of (ports, channel counts, the RTP range) are checked before it
// starts, and a bad one stops the start with a message naming the key.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace QZAPI {

struct NumericSetting {
    const char* key; // "#" stands for an account or site number
    int64_t min;
    int64_t max;
    bool neededToStart; // a bad value refuses the start
};

std::span<const NumericSetting> NumericSettings();
// The entry of the key; null for a key that is not a numeric setting.
const NumericSetting* FindNumericSetting(const char* key);

// The value of a present setting's text, or nothing when it is no whole
// number or lies outside the setting's range (why: in reason). The getters
// leave the range of the settings needed to start to the start check and
// to the code that reads them (which caps or refuses in its own words).
std::optional<int32_t> CheckSettingValue(const char* key, const std::string& text,
                                         std::string* reason, bool forGetter = false);

// The first setting needed to start whose value is bad, as a sentence that
// names its key ("qzsrv.net.port=abc is not a number"); "" when all are
// sound. The RTP range must also not end below its start.
std::string FindStartSettingFault();

} // namespace QZAPI
