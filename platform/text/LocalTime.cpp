/*
 * Turns epoch seconds into calendar fields through the C library, and such fields into text
 * through Qt's default locale.
 */
#include "platform/text/LocalTime.h"

#include <QDate>
#include <QLocale>
#include <QTime>
#include <ctime>

namespace rennox::platform {

std::optional<LocalDateTime> ToLocalTime(std::int64_t secondsSinceEpoch)
{
    const auto seconds = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm local{};
    // Fails where the year would overflow tm_year's int.
    if (::localtime_r(&seconds, &local) == nullptr)
        return std::nullopt;
    // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
    return LocalDateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                         local.tm_hour,        local.tm_min,     local.tm_sec};
}

std::string ShortDateTimeText(const LocalDateTime& time)
{
    const QLocale locale;
    const QDate date(time.year, time.month, time.day);
    const QTime clock(time.hour, time.minute);
    const QString text =
        locale.toString(date, QLocale::ShortFormat) + QLatin1Char(' ') + locale.toString(clock, QLocale::ShortFormat);
    return text.toStdString();
}

}  // namespace rennox::platform
