#pragma once
// The local sound DSP: a shared DSP with its own thread at time-critical
// priority, carrying the sound app. Channels routed to it are played on the
// speaker and hear the microphone.
#include "media/dsp/CQZDSP.h"

namespace QZSIPAPI {

class CQZDxDSP : public QZAPI::CQZDSP {
public:
    CQZDxDSP(QZAPI::CQZServer* server, int32_t kind);
    ~CQZDxDSP() override;
};

}  // namespace QZSIPAPI
