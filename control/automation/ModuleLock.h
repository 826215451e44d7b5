#pragma once
// The module's count of live objects, class objects and server locks: the
// module may be unloaded only while it is zero.
#include <cstdint>

namespace qzcom {

void LockModule();
void UnlockModule();
int32_t ModuleLockCount();

// Holds one count for its lifetime; a member of every object the module
// hands out.
class ModuleReference {
  public:
    ModuleReference() { LockModule(); }
    ~ModuleReference() { UnlockModule(); }
    ModuleReference(const ModuleReference&) = delete;
    ModuleReference& operator=(const ModuleReference&) = delete;
};

} // namespace qzcom
