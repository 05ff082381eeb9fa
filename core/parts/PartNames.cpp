/*
 * Recognises the names of split parts and finds the others of a run on disk. Both forms of name
 * are taken apart into the same three pieces, so the code after that only swaps the digits or
 * strips the marker. The run is found by collecting the folder's numbers of one width in a sorted
 * set and walking outward from the given part until a number is lacking. The pieces are views, so
 * the name they came from must stay alive while they are used.
 */
#include "core/parts/PartNames.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "core/parts/DecimalText.h"
#include "platform/files/PathParts.h"
#include "platform/files/RegularFiles.h"

namespace rennox::core {

namespace {

// Folds only ASCII capitals of `text`; `lower` must be in lower case already.
bool EqualsLowerCaseWord(std::string_view text, std::string_view lower)
{
    return text.size() == lower.size() && std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b;
           });
}

std::set<std::string> SiblingNumbers(const std::string& folder, const NumberedName& split)
{
    // The exact length holds the digits to one width and keeps stem and suffix from overlapping in
    // a shorter name.
    const std::size_t length = split.stem.size() + split.digits.size() + split.suffix.size();
    std::set<std::string> numbers;
    for (const std::string& name : platform::RegularFilesIn(folder, [&](std::string_view name) {
             return name.size() == length && name.starts_with(split.stem) && name.ends_with(split.suffix)
                    && AllDigits(name.substr(split.stem.size(), split.digits.size()));
         }))
        numbers.insert(name.substr(split.stem.size(), split.digits.size()));
    return numbers;
}

}  // namespace

// A leading dot marks a hidden file, not an extension.
std::optional<NumberedName> TakeApartSplitName(std::string_view name)
{
    const std::size_t lastDot = name.rfind('.');
    if (lastDot == std::string_view::npos || lastDot == 0)
        return std::nullopt;
    if (AllDigits(name.substr(lastDot + 1)))
        return NumberedName{name.substr(0, lastDot + 1), name.substr(lastDot + 1), {}};

    const std::string_view beforeExtension = name.substr(0, lastDot);
    const std::size_t digitsStart = beforeExtension.find_last_not_of("0123456789") + 1;
    constexpr std::size_t dotWord = std::string_view(".part").size();
    // The length test must come before the indexing, which would otherwise wrap below zero. For
    // "name.part01.rar" the digits start at 9, and 9 - 5 = 4 is the dot of ".part".
    if (digitsStart == beforeExtension.size() || digitsStart < dotWord || beforeExtension[digitsStart - dotWord] != '.'
        || !EqualsLowerCaseWord(beforeExtension.substr(digitsStart - dotWord + 1, dotWord - 1), "part"))
        return std::nullopt;
    return NumberedName{name.substr(0, digitsStart), beforeExtension.substr(digitsStart), name.substr(lastDot)};
}

std::string UnsplitName(const NumberedName& split)
{
    // A numbered extension leaves its dot on the stem; a ".partN" its
    // ".part".
    const std::size_t marker = split.suffix.empty() ? 1 : std::string_view(".part").size();
    return std::string(split.stem.substr(0, split.stem.size() - marker)) + std::string(split.suffix);
}

PartRun FindPartRun(const std::string& path)
{
    const auto [folder, name] = platform::SplitPath(path);
    const std::optional<NumberedName> split = TakeApartSplitName(name);
    if (!split)
        return {{path}, {}, {}};

    std::set<std::string> numbers = SiblingNumbers(folder, *split);
    // Added even if the listing did not return it, so that the find below cannot give end().
    numbers.emplace(split->digits);
    const std::string prefix = path.substr(0, path.size() - name.size());
    const auto pathOf = [&](std::string_view digits) { return prefix + split->With(digits); };
    // Widths match, so the text order is the numeric order.
    const auto given = numbers.find(std::string(split->digits));
    auto first = given;
    // At zero PreviousDecimal gives an empty text, which equals no number in the set, so the walk
    // stops.
    while (first != numbers.begin() && PreviousDecimal(*first) == *std::prev(first))
        --first;
    auto last = given;
    // After "99" comes "100", wider than anything in the set, so a run ends where its width does.
    while (std::next(last) != numbers.end() && NextDecimal(*last, 0) == *std::next(last))
        ++last;

    PartRun run;
    for (auto number = first; number != std::next(last); ++number)
        run.paths.push_back(pathOf(*number));
    // A gap above the run is named before one below it. With 001, 002 and 004 on disk, 003 is
    // missing whether 002 or 004 was given.
    if (std::next(last) != numbers.end())
        run.missing = pathOf(NextDecimal(*last, last->size()));
    else if (first != numbers.begin())
        run.missing = pathOf(PreviousDecimal(*first));
    if (!run.missing.empty() && platform::NameTaken(run.missing))
        run.unfit = std::exchange(run.missing, {});
    return run;
}

std::optional<std::string> UnsplitNameOf(const std::vector<std::string>& paths)
{
    std::optional<std::string> whole;
    for (const std::string& path : paths) {
        // The pieces are views into the name.
        const std::string name = platform::SplitPath(path).second;
        const std::optional<NumberedName> split = TakeApartSplitName(name);
        if (!split)
            return std::nullopt;
        // An owned string, since `name` and the views into it are gone after this turn.
        std::string unsplit = UnsplitName(*split);
        if (whole && *whole != unsplit)
            return std::nullopt;
        whole = std::move(unsplit);
    }
    return whole;
}

}  // namespace rennox::core
