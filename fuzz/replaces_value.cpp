// Replaces header values from the network (INVITE headers, Refer-To).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sip/QZReplacesValue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto value = QZSIPAPI::ParseReplacesValue(text);
    if (value.IsComplete() && value.callId.size() > size) {
        __builtin_trap();
    }
    return 0;
}
