#pragma once
// Hands the text of every SIP message sent and received to the environment,
// which raises it to the host as an event. The environment lives in a layer
// above the stack, so it registers its receiver here.

#include <cstdint>

namespace QZSIPAPI {

enum : int { QZ_SIP_HOOK_RECEIVED = 0, QZ_SIP_HOOK_SENT = 1 };

using SipMessageSink = void (*)(int direction, const char* srcAddr, uint16_t srcPort,
                                const char* dstAddr, uint16_t dstPort, const char* text,
                                int length);

// Null unregisters; the environment does so before it goes away.
void SetSipMessageSink(SipMessageSink sink);

// Passes the values on when a receiver is registered and the text is 5 to
// 2047 bytes long; other lengths are not passed.
void RaiseSipMessageHook(int direction, const char* srcAddr, uint16_t srcPort,
                         const char* dstAddr, uint16_t dstPort, const char* text, int length);

}  // namespace QZSIPAPI
