#include "base/config.h"

#include <atomic>
#include <mutex>
#include <set>

#include "base/CConfigFileThread.h"
#include "base/config_checks.h"
#include "base/log.h"
#include "base/log_queue.h"

namespace QZAPI {
namespace {

constexpr uint32_t kReloadIntervalMs = 5000;

const qz_cfg_provider kStoreProvider = {
    ConfigLoadFile, ConfigKeyExists, ConfigGetValue, ConfigGetInt, ConfigGetLong, ConfigSetValue,
};

std::atomic<const qz_cfg_provider*> g_provider{&kStoreProvider};

// Builds the log queue before the store, so the queue outlives the store,
// which logs while it loads.
struct LogQueueFirst {
    LogQueueFirst() { InitLogQueue(); }
};

class GlobalStore : private LogQueueFirst {
public:
    GlobalStore() : m_store(kReloadIntervalMs) { m_store.Start(true); }
    ~GlobalStore() { m_store.Stop(200); }
    CConfigFileThread& Get() { return m_store; }

private:
    CConfigFileThread m_store;
};

}  // namespace

CConfigFileThread& GetConfigStore() {
    static GlobalStore store;
    return store.Get();
}

const qz_cfg_provider* GetConfigProvider() { return g_provider.load(std::memory_order_acquire); }

const qz_cfg_provider* SetConfigProvider(const qz_cfg_provider* provider) {
    return g_provider.exchange(provider, std::memory_order_acq_rel);
}

std::string GetConfigString(const char* key, const char* defaultValue) {
    const qz_cfg_provider* p = GetConfigProvider();
    if (!p || !p->ConfigGetValue)
        return defaultValue ? defaultValue : "";
    return p->ConfigGetValue(key, defaultValue);
}

namespace {

// Logs a bad value once per key and text: settings are read again and again
// (per call, at every reload), and one line says enough.
void WarnBadSetting(const char* key, const std::string& text, const std::string& reason,
                    int32_t defaultValue) {
    static std::mutex mutex;
    static std::set<std::string> warned;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!warned.insert(std::string(key) + "=" + text).second)
            return;
    }
    WriteLog(QZ_LOG_WARNING, "Setting %s; the default %d is used", reason.c_str(), defaultValue);
}

// A present value must be a whole number inside its setting's range; an
// empty one counts as absent. Anything else gives the default, logged.
int32_t CheckedInt(const qz_cfg_provider* p, const char* key, int32_t defaultValue,
                   int32_t (*read)(const char*, int32_t)) {
    if (p == nullptr || read == nullptr)
        return defaultValue;
    if (p->ConfigKeyExists == nullptr || p->ConfigGetValue == nullptr)
        return read(key, defaultValue);
    // One look-up: an absent key reads "", which counts as absent.
    const std::string text = p->ConfigGetValue(key, "");
    if (text.find_first_not_of(" \t") == std::string::npos)
        return defaultValue;
    std::string reason;
    if (const std::optional<int32_t> value = CheckSettingValue(key, text, &reason, true))
        return *value;
    WarnBadSetting(key, text, reason, defaultValue);
    return defaultValue;
}

}  // namespace

int32_t GetConfigInt(const char* key, int32_t defaultValue) {
    const qz_cfg_provider* p = GetConfigProvider();
    return CheckedInt(p, key, defaultValue, p != nullptr ? p->ConfigGetInt : nullptr);
}

int32_t GetConfigLong(const char* key, int32_t defaultValue) {
    const qz_cfg_provider* p = GetConfigProvider();
    return CheckedInt(p, key, defaultValue, p != nullptr ? p->ConfigGetLong : nullptr);
}

bool HasConfigKey(const char* key) {
    const qz_cfg_provider* p = GetConfigProvider();
    return p && p->ConfigKeyExists && p->ConfigKeyExists(key);
}

void SetConfigString(const char* key, const char* value) {
    const qz_cfg_provider* p = GetConfigProvider();
    if (p && p->ConfigSetValue)
        p->ConfigSetValue(key, value);
}

bool ConfigLoadFile(const char* path) { return GetConfigStore().Load(path); }
bool ConfigKeyExists(const char* key) { return GetConfigStore().KeyExists(key); }
std::string ConfigGetValue(const char* key, const char* defaultValue) {
    return GetConfigStore().GetValue(key, defaultValue);
}
int32_t ConfigGetInt(const char* key, int32_t defaultValue) {
    return GetConfigStore().GetInt(key, defaultValue);
}
int32_t ConfigGetLong(const char* key, int32_t defaultValue) {
    return GetConfigStore().GetLong(key, defaultValue);
}
void ConfigSetValue(const char* key, const char* value) { GetConfigStore().SetValue(key, value); }

}  // namespace QZAPI
