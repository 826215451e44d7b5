#pragma once
// The DSP side of the SIP call control and of the SIP audio, DTMF and tone
// controls: each plugs into its channel's DSP as one application. The frame
// hooks do nothing here; each control overrides those it needs. They run on
// the span thread that processes the channel DSP's timer list.
#include "media/dsp/CQZDSPApp.h"

namespace QZSIPAPI {

class CQZSIPDSPApp : public QZAPI::CQZDSPApp {
  public:
    CQZSIPDSPApp() = default;
    ~CQZSIPDSPApp() override = default;
};

} // namespace QZSIPAPI
