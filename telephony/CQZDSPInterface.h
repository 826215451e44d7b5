#pragma once
#include <cstdint>

namespace QZAPI {

// A DSP (the media processor of a channel, a conference room or the local
// sound card) as the object model sees it: routes between DSPs and the frame
// timer. The media engine implements it; the object model only routes.
class CQZDSPInterface {
  public:
    virtual ~CQZDSPInterface() = default;

    // Routes: after HalfConnect(other) the other DSP hears this one; a duplex
    // route carries both directions. False when the route is refused.
    virtual bool HalfConnect(CQZDSPInterface* other) = 0;
    virtual bool HalfDisconnect(CQZDSPInterface* other) = 0;
    virtual bool DuplexConnect(CQZDSPInterface* other) = 0;
    virtual bool DuplexDisconnect(CQZDSPInterface* other) = 0;

    // Periodic frame timer with the given period; stopping sets the period to 0.
    virtual bool StartFrameTimer(int32_t periodMs) = 0;
    virtual void StopFrameTimer() = 0;
};

} // namespace QZAPI
