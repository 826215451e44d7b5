#pragma once
// A conference room: a shared DSP with its own thread whose one conference
// pipe is both its input and its output. Members join by routes; the room's
// own audio application plays into it and records it.
#include "media/dsp/CQZDSP.h"

namespace QZAPI {

class CQZConferDSP : public CQZDSP {
public:
    explicit CQZConferDSP(CQZServer* server);
    ~CQZConferDSP() override;

    // One frame read (mixed) per tick, handed to the room's applications as
    // both its input and its output frame.
    void ReadAndDeliverFrames(uint8_t* buffer, int32_t bytes) override;
};

}  // namespace QZAPI
