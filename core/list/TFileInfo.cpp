#include "core/list/TFileInfo.h"

#include <chrono>

#include "platform/sources/SourceFileProbe.h"
#include "platform/text/LocalTime.h"

namespace rennox::core {

struct TFileInfo::Fields {
    std::string name;
    std::int64_t size = 0;
    double date = 0;
    std::string dateText;
};

std::int64_t DayNumber(int year, int month, int day)
{
    using namespace std::chrono;
    // std::chrono's years reach from -32767 to 32767 only, yet a file may
    // carry a time beyond (tmpfs keeps any). The calendar repeats every 400
    // years, so each date is counted from its twin among the years 0 to 399.
    constexpr int kCycleYears = 400;
    constexpr std::int64_t kCycleDays = 146097;
    const int cycles = year / kCycleYears - (year % kCycleYears < 0 ? 1 : 0);
    const sys_days twin = std::chrono::year(year - cycles * kCycleYears) / month / day;
    constexpr sys_days kDayZero = 1899y / December / 30;
    return (twin - kDayZero).count() + cycles * kCycleDays;
}

TFileInfo::TFileInfo(const std::string& path) : TFileInfo(Read(path)) {}

TFileInfo::TFileInfo(Fields fields)
    : FileName(std::move(fields.name)), FileSize(fields.size), FileDate(fields.date),
      FileDateText(std::move(fields.dateText))
{}

TFileInfo::Fields TFileInfo::Read(const std::string& path)
{
    const auto facts = platform::ProbeSourceFile(path);
    if (!facts)
        return {};
    auto local = platform::ToLocalTime(facts->lastWriteSeconds);
    if (!local)
        return {};
    local->second -= local->second % 2;

    const std::int64_t milliseconds = local->hour * 3'600'000LL + local->minute * 60'000LL + local->second * 1'000LL;
    Fields fields;
    fields.name = path;
    fields.size = facts->size;
    fields.date = double(DayNumber(local->year, local->month, local->day)) + double(milliseconds) / 86'400'000.0;
    fields.dateText = platform::ShortDateTimeText(*local);
    return fields;
}

}  // namespace rennox::core
