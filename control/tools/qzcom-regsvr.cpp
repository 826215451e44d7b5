// qzcom-regsvr: registers or unregisters a control module, as a desktop's
// register-server tool does: it loads the module and calls its
// registration export.
//   qzcom-regsvr [-u] [--root DIR] MODULE.so
// Without --root the module writes the user's store (the machine's as
// root). Exit codes: 0 done, 1 the export failed, 2 bad usage or a module
// that cannot be loaded or has no such export.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "control/automation/qzcom.h"

namespace {

int Usage() {
    std::fputs("usage: qzcom-regsvr [-u] [--root DIR] MODULE.so\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    bool unregister = false;
    std::string root;
    std::string module;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-u") {
            unregister = true;
        } else if (arg == "--root" && i + 1 < argc) {
            root = argv[++i];
        } else if (!arg.empty() && arg[0] != '-' && module.empty()) {
            module = arg;
        } else {
            return Usage();
        }
    }
    if (module.empty())
        return Usage();
    // A bare name would be searched on the library path: name the file.
    if (module.find('/') == std::string::npos)
        module = "./" + module;
    void* library = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "qzcom-regsvr: %s\n", dlerror());
        return 2;
    }
    QZHRESULT result = QZ_E_FAIL;
    const char* name = nullptr;
    if (root.empty()) {
        name = unregister ? "DllUnregisterServer" : "DllRegisterServer";
        auto entry = reinterpret_cast<QZRegisterServerFn>(dlsym(library, name));
        if (entry == nullptr) {
            std::fprintf(stderr, "qzcom-regsvr: %s has no %s\n", module.c_str(), name);
            return 2;
        }
        result = entry();
    } else {
        name = unregister ? "QZ_DllUnregisterServerAt" : "QZ_DllRegisterServerAt";
        auto entry = reinterpret_cast<QZRegisterServerAtFn>(dlsym(library, name));
        if (entry == nullptr) {
            std::fprintf(stderr, "qzcom-regsvr: %s has no %s\n", module.c_str(), name);
            return 2;
        }
        result = entry(root.c_str());
    }
    // The module stays loaded until exit: it may run threads of its own.
    if (QZ_FAILED(result)) {
        std::fprintf(stderr, "qzcom-regsvr: %s failed: 0x%08X\n", name,
                     static_cast<uint32_t>(result));
        return 1;
    }
    std::printf("qzcom-regsvr: %s succeeded for %s\n", name, module.c_str());
    return 0;
}
