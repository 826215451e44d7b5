#pragma once
// The tone control of a SIP channel: while enabled, every frame the channel
// receives goes to the tone detection. Frames arrive on the span thread;
// everything else is the generic tone control's, under the channel mutex.
#include <cstdint>

#include "sip/CQZSIPDSPApp.h"
#include "telephony/CQZToneControl.h"

namespace QZSIPAPI {

class CQZSIPToneControl : public QZAPI::CQZToneControl, public CQZSIPDSPApp {
  public:
    CQZSIPToneControl() = default;
    ~CQZSIPToneControl() override = default;

    void OnInputFrame(uint16_t sequence, uint32_t timestamp, const uint8_t* data,
                      int32_t bytes) override;

  protected:
    float ToneLevel(const int16_t* samples, int32_t count, float frequency,
                    int32_t sampleRate) override;
};

} // namespace QZSIPAPI
