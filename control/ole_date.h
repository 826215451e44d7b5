#pragma once
// Automation dates: days since 1899-12-30 as a double, the fraction being
// the local time of day.
#include <cstdint>

namespace QZAPI {

// Seconds since 1970 (UTC) as a local-time automation date; 0 stays 0.0
// ("no time"). All 64 bits are used, so dates past 2038 stay right.
double UnixTimeToOleDate(int64_t seconds);

} // namespace QZAPI
