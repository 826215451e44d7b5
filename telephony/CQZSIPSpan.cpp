/*
 * Makes and destroys the span's channels through the object factory, using one type code for both
 * directions.
 */
#include "telephony/CQZSIPSpan.h"

#include "telephony/CQZChannel.h"
#include "telephony/qz_object_factory.h"

namespace QZAPI {

CQZChannel* CQZSIPSpan::CreateChannel(int32_t index) {
    return CreateChannelOfType(QZ_OBJECT_SIP_CHANNEL, index);
}

void CQZSIPSpan::DestroyChannel(CQZChannel* channel) {
    DestroyFactoryObject(QZ_OBJECT_SIP_CHANNEL, channel);
}

} // namespace QZAPI
