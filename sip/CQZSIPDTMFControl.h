#pragma once
// The DTMF control of a SIP channel. So far it adds one thing to the generic
// digit collection: when a collection ends, the channel's audio control
// hears of it, so a play or record that asked for digits stops with the
// collection's reason. Runs under the channel mutex like its base.
#include <cstdint>

#include "sip/CQZSIPDSPApp.h"
#include "telephony/CQZDTMFControl.h"

namespace QZSIPAPI {

class CQZSIPDTMFControl : public QZAPI::CQZDTMFControl, public CQZSIPDSPApp {
  public:
    CQZSIPDTMFControl() = default;
    ~CQZSIPDTMFControl() override = default;

    // "DTMFDone", then the audio control's OnDTMFCollectDone.
    void OnDone(int32_t reason, const char* digits) override;
};

} // namespace QZSIPAPI
