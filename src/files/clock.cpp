/*
 * Splits a count of seconds into local calendar fields, and reads the system clock as such a
 * count.
 */
#include "files/clock.h"

#include <ctime>

#include "platform/sys.h"

namespace dos {

bool local_date(std::int64_t seconds, LocalDate& date) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    // A 32-bit time_t cannot hold 2147483648: the value read back differs, and the count is
    // refused.
    if (static_cast<std::int64_t>(t) != seconds) return false;
    std::tm tm{};
    if (!sys::local_time(t, tm)) return false;
    date = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday,
            tm.tm_hour,        tm.tm_min,     tm.tm_sec};
    return true;
}

std::int64_t now_seconds() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

}  // namespace dos
