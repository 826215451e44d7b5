#pragma once
#include <cstdint>
#include <functional>

#include "telephony/CQZObject.h"

namespace QZAPI {

// Object type codes the framework asks the factory for. A SIP object is the
// generic code plus QZ_OBJECT_SIP.
enum : int32_t {
    QZ_OBJECT_SERVER = 1,
    QZ_OBJECT_BOARD = 2,
    QZ_OBJECT_SPAN = 3,
    QZ_OBJECT_CHANNEL = 4,
    QZ_OBJECT_CALL_CONTROL = 5,
    QZ_OBJECT_EVENT_HANDLER = 6,
    QZ_OBJECT_SIP = 0x100,
    QZ_OBJECT_SIP_BOARD = QZ_OBJECT_SIP + QZ_OBJECT_BOARD,
    QZ_OBJECT_SIP_SPAN = QZ_OBJECT_SIP + QZ_OBJECT_SPAN,
    QZ_OBJECT_SIP_CHANNEL = QZ_OBJECT_SIP + QZ_OBJECT_CHANNEL,
    QZ_OBJECT_SIP_CALL_CONTROL = QZ_OBJECT_SIP + QZ_OBJECT_CALL_CONTROL,
};

// The registered factory. `create` returns a new object of the type, or null
// for a type it does not serve; `destroy` deletes an object it made. The
// record belongs to whoever registers it and must outlive the registration.
struct qz_object_factory {
    std::function<CQZObject*(int32_t type)> create;
    std::function<void(int32_t type, CQZObject* object)> destroy;
};

// Registers the factory (null clears it). Set at start-up before the server
// is made and cleared after it is destroyed.
void SetObjectFactory(const qz_object_factory* factory);
const qz_object_factory* GetObjectFactory();

// Asks the registered factory for an object of `type`; null when no factory or
// no create entry is registered or the factory serves no such type.
CQZObject* CreateFactoryObject(int32_t type);

// Hands an object back to the registered factory; nothing happens for a null
// object or without a destroy entry.
void DestroyFactoryObject(int32_t type, CQZObject* object);

// CreateFactoryObject checked against the class the caller needs. An object
// of another class is handed straight back to the factory and null returned.
template <class T> T* CreateFactoryObjectAs(int32_t type) {
    CQZObject* object = CreateFactoryObject(type);
    if (object == nullptr) {
        return nullptr;
    }
    T* typed = dynamic_cast<T*>(object);
    if (typed == nullptr) {
        DestroyFactoryObject(type, object);
    }
    return typed;
}

} // namespace QZAPI
