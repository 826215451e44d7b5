// Feeds one datagram to the SIP parser the way the stack does: message after
// message from the returned position, each parsed message also written.
// Any crash, hang or sanitizer report is a finding.

#include <cstddef>
#include <cstdint>
#include <string>

#include "sipstack/sip_msg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const std::string datagram(reinterpret_cast<const char*>(data), size);
    const char* pos = datagram.c_str();
    const char* const end = pos + datagram.size();
    QZSIPAPI::sip_msg msg;
    std::string text;
    while (pos < end) {
        QZSIPAPI::QZSIPEvent event;
        const char* next = msg.Parse(pos, &event);
        if (next <= pos || next > end + 1) __builtin_trap();  // no progress, or past the text
        pos = next;
        msg.Encode(text);
    }
    return 0;
}
