/*
 * Makes instances of one class through a creator function and counts the module locks a host
 * takes. Creators and factories start with one reference, which the code here gives up once
 * QueryInterface has added the caller's own.
 */
#include "control/automation/ClassFactory.h"

#include <new>

#include "control/automation/Guid.h"

namespace qzcom {

ClassFactory* ClassFactory::Create(Creator creator) {
    return new (std::nothrow) ClassFactory(creator);
}

QZHRESULT ClassFactory::QueryInterface(const QZGuid* iid, void** out) {
    if (out == nullptr)
        return QZ_E_POINTER;
    *out = nullptr;
    if (iid == nullptr)
        return QZ_E_INVALIDARG;
    if (*iid == kIID_IQZUnknown || *iid == kIID_IQZClassFactory) {
        AddRef();
        *out = static_cast<IQZClassFactory*>(this);
        return QZ_S_OK;
    }
    return QZ_E_NOINTERFACE;
}

uint32_t ClassFactory::AddRef() { return ++m_refs; }

uint32_t ClassFactory::Release() {
    // The count is kept in a local because the object may be gone before the return.
    const uint32_t left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

QZHRESULT ClassFactory::CreateInstance(IQZUnknown* outer, const QZGuid* iid, void** out) {
    if (out == nullptr)
        return QZ_E_POINTER;
    *out = nullptr;
    if (outer != nullptr)
        return QZ_CLASS_E_NOAGGREGATION;
    IQZUnknown* object = m_creator();
    if (object == nullptr)
        return QZ_E_OUTOFMEMORY;
    const QZHRESULT hr = object->QueryInterface(iid, out);
    // Drops the creator's reference. If QueryInterface refused the id, this was the last one and
    // the object goes away.
    object->Release();
    return hr;
}

QZHRESULT ClassFactory::LockServer(int32_t lock) {
    if (lock != 0) {
        ++m_locks;
        LockModule();
        return QZ_S_OK;
    }
    // An unlock without its lock would let another object's module go.
    for (int32_t held = m_locks.load(); held > 0;) {
        // A failed exchange reloads held. When two unlocks race for one lock, one takes 1 to 0 and
        // the other then sees 0 and gets QZ_E_UNEXPECTED.
        if (m_locks.compare_exchange_weak(held, held - 1)) {
            UnlockModule();
            return QZ_S_OK;
        }
    }
    return QZ_E_UNEXPECTED;
}

QZHRESULT GetFactoryObject(ClassFactory::Creator creator, const QZGuid* iid, void** out) {
    ClassFactory* factory = ClassFactory::Create(creator);
    if (factory == nullptr)
        return QZ_E_OUTOFMEMORY;
    const QZHRESULT hr = factory->QueryInterface(iid, out);
    factory->Release();
    return hr;
}

} // namespace qzcom
