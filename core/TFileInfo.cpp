/*
 * Reads a file's size and last write time once and keeps the time both as a day number with a
 * fraction and as text. If the probe or the time conversion fails, the record has an empty name
 * and zero values.
 */
#include "core/TFileInfo.h"

#include "platform/LocalTime.h"
#include "platform/SourceFileProbe.h"

namespace rennox::core {

struct TFileInfo::Fields {
    std::string name;
    std::int64_t size = 0;
    double date = 0;
    std::string dateText;
};

std::int64_t DayNumber(int year, int month, int day)
{
    // Days from civil, counted from 1970-01-01, then moved to 1899-12-30.
    const std::int64_t y = year - (month <= 2 ? 1 : 0);
    // Rounds down for negative years as well: -1 gives era -1 and year 399 of it.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yearOfEra = y - era * 400;
    // Years start in March here, so a leap day comes last: March 1 is day 0, January 1 day 306.
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    constexpr std::int64_t kUnixEpochDayNumber = 25569;
    // For 1970-01-01: 4 * 146097 + 135080 - 719468 = 0, plus 25569.
    return era * 146097 + dayOfEra - 719468 + kUnixEpochDayNumber;
}

TFileInfo::TFileInfo(const std::string& path) : TFileInfo(Read(path)) {}

TFileInfo::TFileInfo(Fields fields)
    : FileName(std::move(fields.name)),
      FileSize(fields.size),
      FileDate(fields.date),
      FileDateText(std::move(fields.dateText))
{
}

TFileInfo::Fields TFileInfo::Read(const std::string& path)
{
    const auto facts = platform::ProbeSourceFile(path);
    if (!facts)
        return {};
    auto local = platform::ToLocalTime(facts->lastWriteSeconds);
    if (!local)
        return {};
    // Done before both forms are made, so number and text agree: 59 seconds become 58.
    local->second -= local->second % 2;

    const std::int64_t milliseconds =
        local->hour * 3'600'000LL + local->minute * 60'000LL + local->second * 1'000LL;
    Fields fields;
    fields.name = path;
    fields.size = facts->size;
    // The time of day is the fraction: noon on 1970-01-01 gives 25569.5.
    fields.date = double(DayNumber(local->year, local->month, local->day))
        + double(milliseconds) / 86'400'000.0;
    fields.dateText = platform::ShortDateTimeText(*local);
    return fields;
}

}  // namespace rennox::core
