#pragma once
// A copy of every SIP datagram of 5 to 2047 bytes the stack sends or
// receives, for the host's message log. At most one tap is registered; it
// is called on the SIP transport thread, so it only queues.
#include <cstdint>

namespace QZSIPAPI {

class CSIPMessageTap {
  public:
    virtual ~CSIPMessageTap() = default;
    // direction 0 received, 1 sent (the source is then empty, port 0).
    virtual void OnSIPMessageCopy(int32_t direction, const char* srcIp, uint16_t srcPort,
                                  const char* dstIp, uint16_t dstPort, const char* text,
                                  int32_t length) = 0;
};

// Registers the tap (null clears it); it must outlive its registration.
void SetSIPMessageTap(CSIPMessageTap* tap);
CSIPMessageTap* GetSIPMessageTap();

// Hands a datagram to the tap when one is registered and the length fits.
void TapSIPMessage(int32_t direction, uint32_t srcAddr, uint16_t srcPort, uint32_t dstAddr,
                   uint16_t dstPort, const char* data, int32_t length);

} // namespace QZSIPAPI
