#pragma once
// The class object of one class: makes instances and holds the module for
// LockServer. Reference counted; each one counts as a module lock while it
// lives, so a module is never unloaded under a host's factory.
#include <atomic>

#include "control/automation/ModuleLock.h"
#include "control/automation/qzcom.h"

namespace qzcom {

class ClassFactory final : public IQZClassFactory {
  public:
    // A new object with one reference, or null when it cannot be made.
    using Creator = IQZUnknown* (*)();

    // A new factory with one reference for the caller.
    static ClassFactory* Create(Creator creator);

    QZHRESULT QueryInterface(const QZGuid* iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    // Aggregation is not offered: an outer object gives
    // QZ_CLASS_E_NOAGGREGATION.
    QZHRESULT CreateInstance(IQZUnknown* outer, const QZGuid* iid, void** out) override;
    // Non-zero locks the module, zero unlocks one lock taken here
    // (QZ_E_UNEXPECTED when none is held).
    QZHRESULT LockServer(int32_t lock) override;

  private:
    explicit ClassFactory(Creator creator) : m_creator(creator) {}
    ~ClassFactory() = default;

    Creator m_creator;
    std::atomic<uint32_t> m_refs{1};
    std::atomic<int32_t> m_locks{0}; // LockServer counts held through this factory
    ModuleReference m_module;
};

// The usual tail of a class object export: the factory for the class id, or
// QZ_CLASS_E_CLASSNOTAVAILABLE.
QZHRESULT GetFactoryObject(ClassFactory::Creator creator, const QZGuid* iid, void** out);

} // namespace qzcom
