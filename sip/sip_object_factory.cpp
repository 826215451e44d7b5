/*
 * Creates and deletes the SIP layer's framework objects by type number, and offers the two
 * functions as one factory record.
 */
#include "sip/sip_object_factory.h"

#include "sip/CQZSIPAPICC.h"
#include "sip/CQZSIPAPIChan.h"
#include "sip/CQZSIPAPISpan.h"
#include "sip/CQZSIPBoard.h"
#include "sip/CQZSIPEventHandler.h"
#include "sip/CQZSIPServer.h"

namespace QZSIPAPI {

using namespace QZAPI;

CQZObject* CreateFrameworkObject(int32_t type) {
    // A type added here needs its case in DestroyFrameworkObject as well, or its objects would
    // never be deleted.
    switch (type) {
    case QZ_OBJECT_SERVER:
        return new CQZSIPServer();
    case QZ_OBJECT_EVENT_HANDLER:
        return new CQZSIPEventHandler();
    case QZ_OBJECT_SIP_BOARD:
        return new CQZSIPBoard();
    case QZ_OBJECT_SIP_SPAN:
        return new CQZSIPAPISpan();
    case QZ_OBJECT_SIP_CHANNEL:
        return new CQZSIPAPIChan();
    case QZ_OBJECT_SIP_CALL_CONTROL:
        return new CQZSIPAPICC();
    default:
        return nullptr;
    }
}

// An object must come back with the type it was created under. The delete goes through the base
// class, which therefore needs a virtual destructor.
void DestroyFrameworkObject(int32_t type, CQZObject* object) {
    switch (type) {
    case QZ_OBJECT_SERVER:
    case QZ_OBJECT_EVENT_HANDLER:
    case QZ_OBJECT_SIP_BOARD:
    case QZ_OBJECT_SIP_SPAN:
    case QZ_OBJECT_SIP_CHANNEL:
    case QZ_OBJECT_SIP_CALL_CONTROL:
        delete object;
        return;
    default:
        return;
    }
}

const qz_object_factory& GetSIPObjectFactory() {
    // Built on the first call.
    static const qz_object_factory factory{CreateFrameworkObject, DestroyFrameworkObject};
    return factory;
}

} // namespace QZSIPAPI
