/*
 * Gives a channel its SIP call control from the object factory; the control knows its owner before
 * the caller receives it, and failure returns null.
 */
#include "sip/CQZSIPChannel.h"

#include "telephony/CQZCallControl.h"
#include "telephony/qz_object_factory.h"

namespace QZAPI {

CQZCallControl* CQZSIPChannel::CreateCallControl() {
    CQZCallControl* control =
        CreateFactoryObjectAs<CQZCallControl>(QZ_OBJECT_SIP_CALL_CONTROL);
    if (control != nullptr) {
        control->SetOwnerChannel(this);
    }
    return control;
}

void CQZSIPChannel::DestroyCallControl(CQZCallControl* control) {
    DestroyFactoryObject(QZ_OBJECT_SIP_CALL_CONTROL, control);
}

} // namespace QZAPI
