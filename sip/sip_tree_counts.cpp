/*
 * Reads a count setting and keeps it within 0 and the limit: with limit 8, 12 is logged and
 * becomes 8, while -3 silently becomes 0.
 */
#include "sip/sip_tree_counts.h"

#include <algorithm>

#include "base/config.h"
#include "base/log.h"

namespace QZSIPAPI {

int32_t ConfiguredTreeCount(const char* key, int32_t defaultValue, int32_t limit) {
    const int32_t count = QZAPI::GetConfigInt(key, defaultValue);
    if (count > limit) {
        QZAPI::WriteLog(QZAPI::QZ_LOG_ERROR, "%s is %d; at most %d are built.", key, count, limit);
        return limit;
    }
    return std::max(count, 0);
}

} // namespace QZSIPAPI
