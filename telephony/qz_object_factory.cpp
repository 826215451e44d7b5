/*
 * Keeps one process-wide factory pointer in an atomic and routes object creation and deletion
 * through it. Create and destroy load the pointer once, so their null check and their call use the
 * same record even when the registration changes meanwhile.
 */
#include "telephony/qz_object_factory.h"

#include <atomic>

namespace QZAPI {

namespace {
std::atomic<const qz_object_factory*> g_factory{nullptr};
} // namespace

void SetObjectFactory(const qz_object_factory* factory) { g_factory.store(factory); }

const qz_object_factory* GetObjectFactory() { return g_factory.load(); }

CQZObject* CreateFactoryObject(int32_t type) {
    const qz_object_factory* factory = g_factory.load();
    if (factory == nullptr || !factory->create) {
        return nullptr;
    }
    return factory->create(type);
}

void DestroyFactoryObject(int32_t type, CQZObject* object) {
    const qz_object_factory* factory = g_factory.load();
    if (object == nullptr || factory == nullptr || !factory->destroy) {
        return;
    }
    factory->destroy(type, object);
}

} // namespace QZAPI
