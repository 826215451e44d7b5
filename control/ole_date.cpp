/*
 * Turns Unix seconds into a local-time automation date: localtime_r applies the time zone, the
 * calendar fields give the whole days, and the time of day is added as a fraction.
 */
#include "control/ole_date.h"

#include <ctime>

namespace QZAPI {
namespace {

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
    // Years are counted from 1 March, so the leap day falls last: 1970-01-01 becomes day 306 of
    // 1969 and the result is 0.
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// 1899-12-30 is 25569 days before 1970-01-01.
constexpr int64_t kOleEpochOffsetDays = 25569;

} // namespace

double UnixTimeToOleDate(int64_t seconds) {
    if (seconds == 0)
        return 0.0;
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr)
        return 0.0;
    const int64_t days =
        DaysFromCivil(local.tm_year + 1900LL, local.tm_mon + 1LL, local.tm_mday) +
        kOleEpochOffsetDays;
    // 06:00 gives 0.25.
    const double dayFraction =
        (local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec) / 86400.0;
    return static_cast<double>(days) + dayFraction;
}

} // namespace QZAPI
