/*
 * Walks the list token by token, trimming each before comparing it whole, so one match anywhere
 * suffices.
 */
#include "sip/digest_qop.h"

#include "base/ascii.h"

namespace QZSIPAPI {

bool QopOffersAuth(std::string_view list) {
    while (!list.empty()) {
        const size_t comma = list.find(',');
        std::string_view token = list.substr(0, comma);
        while (!token.empty() && (token.front() == ' ' || token.front() == '"'))
            token.remove_prefix(1);
        while (!token.empty() && (token.back() == ' ' || token.back() == '"')) token.remove_suffix(1);
        if (QZAPI::EqualsNoCaseAscii(token, "auth")) return true;
        // No comma left means that was the last token; npos + 1 would wrap to 0 and loop for ever.
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

} // namespace QZSIPAPI
