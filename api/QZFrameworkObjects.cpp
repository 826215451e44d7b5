/*
 * Keeps one process-wide atomic pointer to the create and destroy pair in force; null stands for
 * the SIP layer's pair, so a lookup before the first registration already gets a usable answer.
 */
#include "api/QZFrameworkObjects.h"

#include <atomic>

#include "sip/sip_object_factory.h"

namespace QZAPI {
namespace {

// The engine's own objects: the SIP server model.
const QZFrameworkObjects kSIPObjects{QZSIPAPI::CreateFrameworkObject,
                                     QZSIPAPI::DestroyFrameworkObject};

std::atomic<const QZFrameworkObjects*> g_objects{nullptr};

} // namespace

void SetFrameworkObjects(const QZFrameworkObjects* objects) { g_objects.store(objects); }

const QZFrameworkObjects& GetFrameworkObjects() {
    const QZFrameworkObjects* objects = g_objects.load();
    return objects != nullptr ? *objects : kSIPObjects;
}

} // namespace QZAPI
