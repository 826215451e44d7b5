#pragma once
// A SIP channel: its call control is a SIP call control (factory type 261).
// A plain SIP channel has no DSP; the SIP API channel below makes one.
#include "telephony/CQZChannel.h"

namespace QZAPI {

class CQZSIPChannel : public CQZChannel {
  public:
    CQZSIPChannel() = default;
    ~CQZSIPChannel() override = default;

    CQZCallControl* CreateCallControl() override;
    void DestroyCallControl(CQZCallControl* control) override;
    CQZDSPInterface* CreateDSP() override { return nullptr; }
    void DestroyDSP() override {}
};

} // namespace QZAPI
