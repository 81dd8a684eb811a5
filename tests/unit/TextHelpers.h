// Small bridges between the tests' own types and the program's: texts, and
// host times.
#pragma once

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/ShortText.h"

namespace testtext {

inline TextRef Ref(const std::string& s) {
    return TextRef(reinterpret_cast<const unsigned char*>(s.data()), static_cast<uint8_t>(s.size()));
}

inline std::string Plain(TextRef t) { return std::string(reinterpret_cast<const char*>(t.Chars), t.Length); }

// A local date and time as a host time stamp.
inline time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return mktime(&local);
}

// The stamp tests also run with TZ naming a zone of the zone database (one
// with daylight saving time). Without that zone's data the C library quietly
// takes UTC, and such a run would prove nothing.
inline bool ZoneDataMissing() {
    const char* zone = std::getenv("TZ");
    if (zone == nullptr || std::strchr(zone, '/') == nullptr) return false;
    tzset();
    return timezone == 0 && daylight == 0;
}

}  // namespace testtext
