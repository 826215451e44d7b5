#include "sipstack/sip_cmd.h"

#include <cstring>

namespace QZSIPAPI {

sip_cmd MakeSipCmd(const char* data, uint32_t length, bool terminated) {
    sip_cmd record;
    const size_t size = static_cast<size_t>(length) + (terminated ? 1 : 0);
    record.buffer = std::make_unique<char[]>(size == 0 ? 1 : size);  // zero-filled
    if (length > 0) std::memcpy(record.buffer.get(), data, length);
    record.length = length;
    return record;
}

}  // namespace QZSIPAPI
