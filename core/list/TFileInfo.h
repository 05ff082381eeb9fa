#pragma once

#include <cstdint>
#include <string>

namespace rennox::core {

// What the program knows of one source file, read once when it is added and
// never again. A file that could not be taken (missing, not a regular file,
// unreadable, held open by another program) gives an empty record: no name,
// size 0, no date.
class TFileInfo final {
public:
    explicit TFileInfo(const std::string& path);

    const std::string FileName;
    const std::int64_t FileSize = 0;
    // Local last-write time truncated to an even second, in days since
    // 1899-12-30 with the time of day as the fraction.
    const double FileDate = 0;
    // FileDate in the user's short date and short time formats.
    const std::string FileDateText;

private:
    struct Fields;
    explicit TFileInfo(Fields fields);
    static Fields Read(const std::string& path);
};

// Days since 1899-12-30 for a proleptic Gregorian date (negative before it).
std::int64_t DayNumber(int year, int month, int day);

}  // namespace rennox::core
