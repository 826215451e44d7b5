/*
 * Builds queue records from text; addresses, ports and offset stay 0 for the caller to fill.
 */
#include "sipstack/sip_cmd.h"

#include <utility>

namespace QZSIPAPI {

sip_cmd MakeSipCmd(const char* data, uint32_t length) {
    return MakeSipCmd(length > 0 ? std::string(data, length) : std::string());
}

sip_cmd MakeSipCmd(std::string&& text) {
    sip_cmd record;
    // The size is read before the move empties the text.
    record.length = static_cast<uint32_t>(text.size());
    record.buffer = std::move(text);
    return record;
}

}  // namespace QZSIPAPI
