#include "sip/CQZSIPDTMFControl.h"

#include "sip/CQZSIPAudioControl.h"
#include "telephony/CQZChannel.h"

namespace QZSIPAPI {

void CQZSIPDTMFControl::OnDone(int32_t reason, const char* digits) {
    QZAPI::CQZDTMFControl::OnDone(reason, digits);
    QZAPI::CQZChannel* channel = GetOwnerChannel();
    auto* audio =
        channel != nullptr ? dynamic_cast<CQZSIPAudioControl*>(channel->GetAudioControl()) : nullptr;
    if (audio != nullptr) audio->OnDTMFCollectDone(reason, digits);
}

} // namespace QZSIPAPI
