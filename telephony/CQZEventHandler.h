#pragma once
#include <cstdint>

#include "base/log.h"
#include "telephony/CQZObject.h"

namespace QZAPI {

class CQZChannel;

// Base of the handler that turns stack events into call-control operations;
// made through the object factory (type 6). Each operation forwards to the
// given channel's call control and does nothing (0) for a null channel or a
// channel without one. Runs on the thread that pumps the events.
class CQZEventHandler : public CQZObject, public CQZLogInterface {
  public:
    CQZEventHandler() = default;
    ~CQZEventHandler() override = default;

    virtual int32_t OnAnswered(CQZChannel* channel);     // OnRemoteAnswered
    virtual int32_t OnConnAck(CQZChannel* channel);      // OnConnAck
    virtual int32_t OnRelease(CQZChannel* channel);      // Release
    virtual int32_t OnReleased(CQZChannel* channel);     // OnReleased
    virtual int32_t OnDisconnected(CQZChannel* channel); // OnDisconnected
    virtual int32_t OnAlerting(CQZChannel* channel);     // OnAlerting
};

} // namespace QZAPI
