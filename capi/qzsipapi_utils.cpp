// The functions of the C interface that need no environment: configuration
// and log, SIP address and time texts, and the host's local addresses.
// Answered texts live in per-thread buffers, so callbacks on the engine's
// threads and the host's own thread never share one.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/HostAddresses.h"
#include "base/config.h"
#include "base/log.h"
#include "base/sip_address.h"
#include "capi/capi_guard.h"
#include "include/qzsip/qzsipapi.h"

namespace QZAPI {
namespace {

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

// The longest address GetSIPAddressPart looks at.
constexpr size_t kMaxAddress = 254;

} // namespace
} // namespace QZAPI

using namespace QZAPI;

extern "C" {

// Configuration and log

int32_t QZAPI_ConfigKeyExists(const char* key) {
    return Guarded<int32_t>(0, [&] { return HasConfigKey(OrEmpty(key)) ? 1 : 0; });
}

const char* QZAPI_ConfigGetValue(const char* key, const char* defaultValue) {
    thread_local std::string slot;
    return Guarded<const char*>("", [&] {
        return KeepText(slot, GetConfigString(OrEmpty(key), OrEmpty(defaultValue)));
    });
}

int32_t QZAPI_ConfigGetInt(const char* key, int32_t defaultValue) {
    return Guarded<int32_t>(defaultValue,
                            [&] { return GetConfigInt(OrEmpty(key), defaultValue); });
}

int32_t QZAPI_ConfigGetLong(const char* key, int32_t defaultValue) {
    return Guarded<int32_t>(defaultValue,
                            [&] { return GetConfigLong(OrEmpty(key), defaultValue); });
}

void QZAPI_ConfigSetValue(const char* key, const char* value) {
    Guarded<int>(0, [&] {
        SetConfigString(OrEmpty(key), OrEmpty(value));
        return 0;
    });
}

void QZAPI_Log(int32_t level, const char* text) {
    // The host's text is written as it stands, never used as a format.
    Guarded<int>(0, [&] {
        WriteLogText(level, OrEmpty(text));
        return 0;
    });
}

// Texts

const char* QZAPI_GetSIPAddressPart(int32_t part, const char* address) {
    thread_local std::string slot;
    return Guarded<const char*>("", [&] {
        char copy[kMaxAddress + 1] = {};
        std::strncpy(copy, OrEmpty(address), kMaxAddress);
        char* user = nullptr;
        char* host = nullptr;
        char* port = nullptr;
        if (!SplitSIPAddress("sip:", copy, &user, &host, &port))
            return KeepText(slot, "");
        const char* chosen = part == 1 ? user : part == 2 ? host : part == 3 ? port : nullptr;
        return KeepText(slot, OrEmpty(chosen));
    });
}

const char* QZAPI_TimeToText(int64_t seconds) {
    thread_local char text[40];
    const time_t when = static_cast<time_t>(seconds);
    struct tm local {};
    if (localtime_r(&when, &local) == nullptr)
        return "";
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

int64_t QZAPI_TextToTime(const char* text) {
    struct tm local {};
    if (text == nullptr ||
        std::sscanf(text, "%d-%d-%d %d:%d:%d", &local.tm_year, &local.tm_mon, &local.tm_mday,
                    &local.tm_hour, &local.tm_min, &local.tm_sec) != 6)
        return -1;
    local.tm_year -= 1900;
    local.tm_mon -= 1;
    // The C library decides whether daylight saving applies on that date;
    // forcing it on would put every winter date an hour off.
    local.tm_isdst = -1;
    const time_t when = mktime(&local);
    return when == static_cast<time_t>(-1) ? -1 : static_cast<int64_t>(when);
}

// Addresses

int32_t QZAPI_GetPrivateAddressClass(const char* address) {
    return GetPrivateAddressClass(OrEmpty(address)) ? 1 : 0;
}

const char* QZAPI_ChooseLocalAddress(const char* peer) {
    thread_local std::string slot;
    return Guarded<const char*>("", [&] {
        return KeepText(slot, OrEmpty(ChooseLocalAddress(OrEmpty(peer))));
    });
}

int32_t QZAPI_IsLocalAddress(const char* address) {
    return IsLocalAddress(OrEmpty(address)) ? 1 : 0;
}

} // extern "C"
