#pragma once
// The engine's settings: one global configuration store, reached through the
// free functions below with an explicit default at every point of use.
// Any thread may call them; values come back as copies.

#include <cstdint>
#include <string>

namespace QZAPI {

class CConfigFileThread;

// The store's entry table; the free functions go through the installed one.
struct qz_cfg_provider {
    bool (*ConfigLoadFile)(const char* path);
    bool (*ConfigKeyExists)(const char* key);
    std::string (*ConfigGetValue)(const char* key, const char* defaultValue);
    int32_t (*ConfigGetInt)(const char* key, int32_t defaultValue);
    int32_t (*ConfigGetLong)(const char* key, int32_t defaultValue);
    void (*ConfigSetValue)(const char* key, const char* value);
};

const qz_cfg_provider* GetConfigProvider();
// Installs another table (null: getters answer their defaults); answers the previous one.
const qz_cfg_provider* SetConfigProvider(const qz_cfg_provider* provider);

// The value text, or a copy of the default (null reads "") when the key is
// absent or no table or entry is installed.
std::string GetConfigString(const char* key, const char* defaultValue);
// The value as a decimal number: leading blanks skipped, an optional sign,
// digits up to the first other character ("12ab" reads 12, "0x10" and "abc"
// read 0), saturated to the 32-bit range; the default when absent.
int32_t GetConfigInt(const char* key, int32_t defaultValue);
int32_t GetConfigLong(const char* key, int32_t defaultValue);
bool HasConfigKey(const char* key);
void SetConfigString(const char* key, const char* value);

// The entries of the default table, bound to the global store.
bool ConfigLoadFile(const char* path);
bool ConfigKeyExists(const char* key);
std::string ConfigGetValue(const char* key, const char* defaultValue);
int32_t ConfigGetInt(const char* key, int32_t defaultValue);
int32_t ConfigGetLong(const char* key, int32_t defaultValue);
void ConfigSetValue(const char* key, const char* value);

// The global store: built and started on first use (reload interval 5000 ms);
// it loads nothing until ConfigLoadFile names a file. Stopped and freed at exit.
CConfigFileThread& GetConfigStore();

}  // namespace QZAPI
