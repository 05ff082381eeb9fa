#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace rennox::platform {

struct LocalDateTime {
    int year = 0;
    int month = 0;  // 1-12
    int day = 0;  // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The wall-clock time in the user's time zone at that moment.
std::optional<LocalDateTime> ToLocalTime(std::int64_t secondsSinceEpoch);

// The user's short date, one blank, the user's short time (no seconds),
// as UTF-8.
std::string ShortDateTimeText(const LocalDateTime& time);

}  // namespace rennox::platform
