#pragma once
// The receiver of a call's RFC 2833 telephone-event packets: the channel's
// DTMF control implements it, and the call control hands each received
// event packet to it on the span thread, under the channel mutex.
#include <cstdint>

namespace QZSIPAPI {

class QZRfc2833Sink {
  public:
    virtual ~QZRfc2833Sink() = default;
    virtual void OnRfc2833Packet(const uint8_t* payload, int32_t length, uint16_t sequence,
                                 uint32_t timestamp, bool marker) = 0;
};

} // namespace QZSIPAPI
