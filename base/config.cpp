#include "base/config.h"

#include <atomic>

#include "base/CConfigFileThread.h"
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

int32_t GetConfigInt(const char* key, int32_t defaultValue) {
    const qz_cfg_provider* p = GetConfigProvider();
    return p && p->ConfigGetInt ? p->ConfigGetInt(key, defaultValue) : defaultValue;
}

int32_t GetConfigLong(const char* key, int32_t defaultValue) {
    const qz_cfg_provider* p = GetConfigProvider();
    return p && p->ConfigGetLong ? p->ConfigGetLong(key, defaultValue) : defaultValue;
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
