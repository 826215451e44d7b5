// The exports of libqzsipctrl.so, the only symbols it shows (see
// qzsipctrl.map): the class objects, whether the module may be unloaded,
// and self-registration into the user's or the machine's store, or into a
// given root.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <string>

#include "control/QZSIPCtrlModule.h"
#include "control/automation/RegistrationStore.h"

extern "C" {
QZHRESULT DllGetClassObject(const QZGuid* clsid, const QZGuid* iid, void** out);
QZHRESULT DllCanUnloadNow();
QZHRESULT DllRegisterServer();
QZHRESULT DllUnregisterServer();
QZHRESULT QZ_DllRegisterServerAt(const char* root);
QZHRESULT QZ_DllUnregisterServerAt(const char* root);
}

namespace {

// The module's own file, as the registration names it.
std::string ModulePath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&DllGetClassObject), &info) == 0 ||
        info.dli_fname == nullptr)
        return {};
    char resolved[PATH_MAX];
    return realpath(info.dli_fname, resolved) != nullptr ? resolved : "";
}

} // namespace

QZHRESULT DllGetClassObject(const QZGuid* clsid, const QZGuid* iid, void** out) {
    try {
        return QZAPI::GetControlClassObject(clsid, iid, out);
    } catch (...) {
        return QZ_E_UNEXPECTED;
    }
}

QZHRESULT DllCanUnloadNow() { return QZAPI::CanUnloadControlModule(); }

QZHRESULT QZ_DllRegisterServerAt(const char* root) {
    if (root == nullptr || root[0] == '\0')
        return QZ_SELFREG_E_TYPELIB;
    try {
        return QZAPI::RegisterControlModule(root, ModulePath());
    } catch (...) {
        return QZ_SELFREG_E_CLASS;
    }
}

QZHRESULT QZ_DllUnregisterServerAt(const char* root) {
    if (root == nullptr || root[0] == '\0')
        return QZ_SELFREG_E_TYPELIB;
    try {
        return QZAPI::UnregisterControlModule(root);
    } catch (...) {
        return QZ_SELFREG_E_CLASS;
    }
}

QZHRESULT DllRegisterServer() { return QZ_DllRegisterServerAt(qzcom::DefaultRegistryRoot().c_str()); }

QZHRESULT DllUnregisterServer() {
    return QZ_DllUnregisterServerAt(qzcom::DefaultRegistryRoot().c_str());
}
