// Registry save and restore of the C interface, inside the registration
// store only: roots 0 and 1 name this user's store (the machine store when
// running as root), 2 the machine store; 3 and any other root are refused.
// No privilege is ever raised: EnablePrivilege only says whether the store
// is writable by this process.
#include <unistd.h>

#include <string_view>

#include "capi/capi_guard.h"
#include "capi/registry_archive.h"
#include "control/automation/RegistrationStore.h"
#include "include/qzsip/qzsipapi.h"

namespace QZAPI {
namespace {

constexpr const char* kMachineStore = "/etc/qzcom/registry";

std::string StoreOfRoot(int32_t root) {
    switch (root) {
    case 0:
    case 1: return qzcom::DefaultRegistryRoot();
    case 2: return kMachineStore;
    default: return {};
    }
}

} // namespace
} // namespace QZAPI

using namespace QZAPI;

extern "C" {

int32_t QZAPI_EnablePrivilege(const char* name) {
    return Guarded<int32_t>(0, [&] {
        const std::string_view privilege = name != nullptr ? name : "";
        if (privilege != "SeBackupPrivilege" && privilege != "SeRestorePrivilege")
            return 0;
        const std::string store = qzcom::DefaultRegistryRoot();
        return !store.empty() && ::access(store.c_str(), W_OK) == 0 ? 1 : 0;
    });
}

int32_t QZAPI_SaveRegistryKeyAt(const char* store, const char* subKey, const char* file) {
    return Guarded<int32_t>(0, [&] {
        return store != nullptr && subKey != nullptr && SaveRegistryKey(store, subKey, file) ? 1
                                                                                            : 0;
    });
}

int32_t QZAPI_RestoreRegistryKeyAt(const char* store, const char* subKey, const char* file) {
    return Guarded<int32_t>(0, [&] {
        return store != nullptr && subKey != nullptr && RestoreRegistryKey(store, subKey, file)
                   ? 1
                   : 0;
    });
}

int32_t QZAPI_SaveRegistryKey(int32_t root, const char* subKey, const char* file) {
    return Guarded<int32_t>(0, [&] {
        const std::string store = StoreOfRoot(root);
        return store.empty() ? 0 : QZAPI_SaveRegistryKeyAt(store.c_str(), subKey, file);
    });
}

int32_t QZAPI_RestoreRegistryKey(int32_t root, const char* subKey, const char* file) {
    return Guarded<int32_t>(0, [&] {
        const std::string store = StoreOfRoot(root);
        return store.empty() ? 0 : QZAPI_RestoreRegistryKeyAt(store.c_str(), subKey, file);
    });
}

} // extern "C"
