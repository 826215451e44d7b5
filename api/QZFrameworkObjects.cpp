#include "api/QZFrameworkObjects.h"

#include <atomic>

#include "telephony/CQZBoard.h"
#include "telephony/CQZCallControl.h"
#include "telephony/CQZChannel.h"
#include "telephony/CQZEventHandler.h"
#include "telephony/CQZServer.h"
#include "telephony/CQZSpan.h"
#include "telephony/qz_object_factory.h"

namespace QZAPI {
namespace {

CQZObject* CreateBaseObject(int32_t type) {
    switch (type) {
    case QZ_OBJECT_SERVER:
        return new CQZServer;
    case QZ_OBJECT_BOARD:
        return new CQZBoard;
    case QZ_OBJECT_SPAN:
        return new CQZSpan;
    case QZ_OBJECT_CHANNEL:
        return new CQZChannel;
    case QZ_OBJECT_CALL_CONTROL:
        return new CQZCallControl;
    case QZ_OBJECT_EVENT_HANDLER:
        return new CQZEventHandler;
    default:
        return nullptr;
    }
}

void DestroyBaseObject(int32_t /*type*/, CQZObject* object) { delete object; }

const QZFrameworkObjects kBaseObjects{CreateBaseObject, DestroyBaseObject};

std::atomic<const QZFrameworkObjects*> g_objects{nullptr};

} // namespace

void SetFrameworkObjects(const QZFrameworkObjects* objects) { g_objects.store(objects); }

const QZFrameworkObjects& GetFrameworkObjects() {
    const QZFrameworkObjects* objects = g_objects.load();
    return objects != nullptr ? *objects : kBaseObjects;
}

} // namespace QZAPI
