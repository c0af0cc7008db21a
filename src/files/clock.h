// The local date and time.
#ifndef TESSARET_CLOCK_H
#define TESSARET_CLOCK_H

#include <cstdint>

namespace dos {

struct LocalDate {
    int year = 0;     // e.g. 2026
    int month = 0;    // 1 to 12
    int day = 0;      // 1 to 31
    int weekday = 0;  // 0 Sunday to 6 Saturday
    int hour = 0, minute = 0, second = 0;
};
// The local date and time of a 64-bit count of seconds since 1970.
bool local_date(std::int64_t seconds, LocalDate& date);
std::int64_t now_seconds();

}  // namespace dos

#endif
