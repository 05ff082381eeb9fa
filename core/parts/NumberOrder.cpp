/*
 * Judges rows by their file names alone, without touching the disk, and returns ready lines of
 * text for a question, or nothing when there is no doubt. The order check first settles which
 * digit group the names are numbered by, then walks the rows once and stops at the first break.
 * The check for mixed split files works apart from it, grouping rows by the name their whole had.
 * The digit groups are views into the caller's paths, which must outlive them.
 */
#include "core/parts/NumberOrder.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "core/messages/Texts.h"
#include "core/parts/DecimalText.h"
#include "core/parts/PartNames.h"

namespace rennox::core {

namespace {

// Without a slash, rfind gives npos, and adding 1 wraps it to 0: the whole path is the name.
std::string_view FileName(std::string_view path) { return path.substr(path.rfind('/') + 1); }

// The `fromLast`-th group of digits counted from the end of the name (0 the
// last one), with what stands before and after it.
std::optional<NumberedName> DigitGroup(std::string_view name, std::size_t fromLast)
{
    constexpr std::string_view digits = "0123456789";
    std::size_t end = name.size();
    // Walks backward one group a turn. In "s01e05.mkv" group 0 is "05" between "s01e" and ".mkv",
    // group 1 is "01" between "s" and "e05.mkv".
    for (std::size_t group = 0; end > 0; ++group) {
        const std::size_t last = name.find_last_of(digits, end - 1);
        if (last == std::string_view::npos)
            break;
        const std::size_t before = name.find_last_not_of(digits, last);
        const std::size_t first = before == std::string_view::npos ? 0 : before + 1;
        if (group == fromLast)
            return NumberedName{name.substr(0, first), name.substr(first, last + 1 - first), name.substr(last + 1)};
        end = first;
    }
    return std::nullopt;
}

// The group nearest the end that every name shares, text around it and all.
std::optional<std::vector<NumberedName>> SharedNumber(const std::vector<std::string>& paths)
{
    // Ends because a name has only so many groups: the first name to run out gives nothing. For
    // "s01e01.mkv" and "s02e01.mkv" group 0 fails, as "s01e" and "s02e" differ, and group 1 is
    // shared.
    for (std::size_t fromLast = 0;; ++fromLast) {
        std::vector<NumberedName> names;
        for (const std::string& path : paths) {
            const std::optional<NumberedName> name = DigitGroup(FileName(path), fromLast);
            if (!name)
                return std::nullopt;
            // Leaving early keeps `names` shorter than `paths`, which is how the size test below
            // knows that this group is not shared.
            if (!names.empty() && (name->stem != names.front().stem || name->suffix != names.front().suffix))
                break;
            names.push_back(*name);
        }
        if (names.size() == paths.size())
            return names;
    }
}

std::string Missing(const std::string& name) { return kNameOpens + name + kIsMissing; }

std::string Follows(const NumberedName& name, const NumberedName& previous)
{
    return kNameOpens + name.With(name.digits) + kFollowsName + previous.With(previous.digits) + kFollowsEnd;
}

// Whether some row holds the number, wherever it stands: then it is not
// missing, only out of its place.
bool Listed(const std::vector<NumberedName>& names, std::string_view digits)
{
    for (const NumberedName& name : names) {
        if (CompareDecimal(name.digits, digits) == 0)
            return true;
    }
    return false;
}

}  // namespace

std::optional<std::string> MixedSplitFiles(const std::vector<std::string>& paths)
{
    std::vector<std::pair<std::string, std::size_t>> wholes;
    for (const std::string& path : paths) {
        const std::optional<NumberedName> split = TakeApartSplitName(FileName(path));
        if (!split)
            continue;
        const std::string whole = UnsplitName(*split);
        // A linear search over a vector, not a map, keeps the wholes in the order first met.
        const auto known =
            std::find_if(wholes.begin(), wholes.end(), [&](const auto& counted) { return counted.first == whole; });
        if (known == wholes.end())
            wholes.emplace_back(whole, 1);
        else
            ++known->second;
    }
    if (wholes.size() < 2)
        return std::nullopt;
    std::string lines;
    for (const auto& [whole, rows] : wholes)
        lines += (lines.empty() ? "" : "\n") + std::string(kNameOpens) + whole + kPartsOf + std::to_string(rows)
                 + kFilesCounted;
    return lines;
}

std::optional<std::string> OrderProblem(const std::vector<std::string>& paths)
{
    if (paths.size() < 2)
        return std::nullopt;
    const std::optional<std::vector<NumberedName>> names = SharedNumber(paths);
    if (!names)
        return std::nullopt;

    // A split file's pieces are numbered from 0 or 1, so one starting later
    // lacks its first pieces; photos or episodes may start anywhere.
    const NumberedName& first = names->front();
    const std::optional<NumberedName> split = TakeApartSplitName(FileName(paths.front()));
    // Equal stem lengths mean the shared number is the split number itself. In "movie2.mkv.001"
    // and "movie3.mkv.001" the names share the 2 and 3 instead, so starting at 2 is no gap.
    if (split && split->stem.size() == first.stem.size() && CompareDecimal(first.digits, "1") > 0
        && !Listed(*names, "0") && !Listed(*names, "1"))
        return Missing(first.With(NextDecimal("0", first.digits.size())));
    for (std::size_t row = 1; row < names->size(); ++row) {
        const NumberedName& previous = (*names)[row - 1];
        const NumberedName& name = (*names)[row];
        const std::string expected = NextDecimal(previous.digits, previous.digits.size());
        // An equal number lands here too, so a row added twice is told as out of order.
        if (CompareDecimal(name.digits, previous.digits) <= 0)
            return Follows(name, previous);
        // Rows 001, 003 lack 002, which is named as missing; in 001, 003, 002 it is listed further
        // down, so 003 is told as following 001.
        if (CompareDecimal(name.digits, expected) > 0)
            return Listed(*names, expected) ? Follows(name, previous) : Missing(previous.With(expected));
    }
    return std::nullopt;
}

}  // namespace rennox::core
