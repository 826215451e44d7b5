// Fuzzes the receivers of peer DTMF: a stream of telephone-event payloads
// (RFC 4733) and a SIP INFO dtmf-relay Signal and Duration. Every key
// event names a DTMF key, every key up follows its own key down, and no
// INFO duration moves a tick past its bound.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sip/dtmf_rules.h"

namespace {

bool IsKey(char c) { return c != '\0' && std::strchr("0123456789*#ABCDX", c) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QZSIPAPI::QZRfc2833Receiver receiver;
    char down = 0;
    uint32_t now = 0;
    // Packets of 7 bytes: 4 payload, 2 sequence, 1 tick step.
    for (size_t at = 0; at + 7 <= size; at += 7) {
        const uint16_t sequence = static_cast<uint16_t>(data[at + 4] << 8 | data[at + 5]);
        now += data[at + 6];
        for (const auto& e : receiver.OnPacket(data + at, 4, sequence, 0, now)) {
            if (!IsKey(e.key)) std::abort();
            if (e.down) {
                if (down != 0) std::abort();
                down = e.key;
            } else {
                if (down != e.key) std::abort();
                down = 0;
            }
        }
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t cut = text.find('\n');
    const std::string signal = text.substr(0, cut);
    const std::string duration = cut == std::string::npos ? "" : text.substr(cut + 1);
    uint32_t last = 0;
    for (const auto& e : QZSIPAPI::InfoDigitEvents(signal.c_str(), duration.c_str(), 0)) {
        if (!IsKey(e.key) || (!e.down && e.tick - last > 60000u)) std::abort();
        last = e.tick;
    }
    return 0;
}
