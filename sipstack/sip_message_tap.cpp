/*
 * Holds one tap pointer in an atomic and calls the tap on the sending or receiving thread, with
 * addresses turned into text.
 */
#include "sipstack/sip_message_tap.h"

#include <atomic>
#include <string>

#include "platform/socket.h"

namespace QZSIPAPI {
namespace {

constexpr int32_t kShortestCopy = 5;
constexpr int32_t kLongestCopy = 2047;

std::atomic<CSIPMessageTap*> g_tap{nullptr};

} // namespace

void SetSIPMessageTap(CSIPMessageTap* tap) { g_tap.store(tap); }

CSIPMessageTap* GetSIPMessageTap() { return g_tap.load(); }

void TapSIPMessage(int32_t direction, uint32_t srcAddr, uint16_t srcPort, uint32_t dstAddr,
                   uint16_t dstPort, const char* data, int32_t length) {
    // One load serves both the test and the call, so a change in between has no effect here.
    CSIPMessageTap* tap = g_tap.load();
    if (tap == nullptr || data == nullptr || length < kShortestCopy || length > kLongestCopy)
        return;
    const std::string src = direction == 0 ? qzplat::ipv4_to_text(srcAddr) : std::string();
    const std::string dst = qzplat::ipv4_to_text(dstAddr);
    // Adds the terminating zero. These strings end with this call, so a tap that queues must copy
    // them.
    const std::string text(data, static_cast<size_t>(length));
    tap->OnSIPMessageCopy(direction, src.c_str(), direction == 0 ? srcPort : 0, dst.c_str(),
                          dstPort, text.c_str(), length);
}

} // namespace QZSIPAPI
