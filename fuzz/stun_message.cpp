// The STUN parser on arbitrary datagrams, each copied into a buffer of its
// exact size so a read past its end is caught; what parses is encoded
// again and must parse to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "sipstack/stun_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto exact = std::make_unique<uint8_t[]>(size);
    std::copy(data, data + size, exact.get());
    QZSIPAPI::StunMessage message;
    if (!QZSIPAPI::StunParseMessage(size > 0 ? exact.get() : nullptr, size, message, false))
        return 0;
    uint8_t buffer[QZSIPAPI::kStunMaxMessageSize];
    const size_t length = QZSIPAPI::StunEncodeMessage(message, buffer, sizeof buffer, false);
    QZSIPAPI::StunMessage again;
    if (length > 0 && (!QZSIPAPI::StunParseMessage(buffer, length, again, false) ||
                       again.mappedAddress != message.mappedAddress ||
                       again.changedAddress != message.changedAddress ||
                       again.id != message.id))
        std::abort();
    return 0;
}
