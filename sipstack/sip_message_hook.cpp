/*
 * Keeps one receiver in an atomic pointer and calls it directly on the raising thread, with null
 * addresses passed as empty strings.
 */
#include "sipstack/sip_message_hook.h"

#include <atomic>

namespace QZSIPAPI {
namespace {

std::atomic<SipMessageSink> g_sink{nullptr};

}  // namespace

void SetSipMessageSink(SipMessageSink sink) { g_sink.store(sink, std::memory_order_release); }

void RaiseSipMessageHook(int direction, const char* srcAddr, uint16_t srcPort,
                         const char* dstAddr, uint16_t dstPort, const char* text, int length) {
    // Read once, so clearing the receiver after the test cannot make the call go through null.
    const SipMessageSink sink = g_sink.load(std::memory_order_acquire);
    if (!sink || !text || length < 5 || length > 2047) return;
    sink(direction, srcAddr ? srcAddr : "", srcPort, dstAddr ? dstAddr : "", dstPort, text,
         length);
}

}  // namespace QZSIPAPI
