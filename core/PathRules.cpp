#include "core/PathRules.h"

namespace rennox::core {

PathSyntax PathSyntax::Posix()
{
    return PathSyntax{};
}

PathSyntax PathSyntax::WindowsCp932()
{
    PathSyntax syntax;
    syntax.separator = '\\';
    syntax.directoryDelimiters = "\\:";
    syntax.leadByteRanges = {{0x81, 0x9F}, {0xE0, 0xFC}};
    syntax.separatorBeforeRootlessName = true;
    return syntax;
}

bool PathSyntax::IsLeadByte(unsigned char byte) const
{
    for (const auto& [low, high] : leadByteRanges) {
        if (byte >= low && byte <= high)
            return true;
    }
    return false;
}

std::vector<bool> SecondByteMap(std::string_view text, const PathSyntax& syntax)
{
    // A byte is a second byte when the run of lead bytes right before it is
    // odd in length.
    std::vector<bool> second(text.size(), false);
    std::size_t leadRun = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        second[i] = leadRun % 2 == 1;
        leadRun = syntax.IsLeadByte(static_cast<unsigned char>(text[i])) ? leadRun + 1 : 0;
    }
    return second;
}

std::size_t LastDelimiter(std::string_view text, std::string_view delimiters,
                          const std::vector<bool>& secondBytes)
{
    std::size_t i = text.size();
    while (i > 0) {
        --i;
        if (delimiters.find(text[i]) == std::string_view::npos)
            continue;
        if (!secondBytes[i])
            return i;
        if (i == 0)
            break;
        --i;  // the lead byte goes with it
    }
    return std::string_view::npos;
}

SplitName SplitForSuggestion(std::string_view path, const PathSyntax& syntax)
{
    const std::vector<bool> second = SecondByteMap(path, syntax);
    const std::size_t last = LastDelimiter(path, syntax.directoryDelimiters, second);

    SplitName split;
    std::size_t nameStart = 0;
    if (last == std::string_view::npos) {
        split.separatorAfterDirectory = syntax.separatorBeforeRootlessName;
    } else {
        nameStart = last + 1;
        const bool atSeparator = path[last] == syntax.separator;
        const bool afterDelimiter = last > 0 && !second[last - 1]
            && syntax.directoryDelimiters.find(path[last - 1]) != std::string::npos;
        if (atSeparator && last > 0 && !afterDelimiter) {
            split.directory = path.substr(0, last);
            split.separatorAfterDirectory = true;
        } else {
            split.directory = path.substr(0, last + 1);
            split.separatorAfterDirectory = !atSeparator;
        }
    }

    const std::string_view name = path.substr(nameStart);
    const std::vector<bool> nameSecond(second.begin() + std::ptrdiff_t(nameStart), second.end());
    const std::size_t dot = LastDelimiter(name, syntax.directoryDelimiters + '.', nameSecond);
    if (dot != std::string_view::npos && name[dot] == '.') {
        split.base = name.substr(0, dot);
        split.extension = name.substr(dot);
    } else {
        split.base = name;
    }
    return split;
}

std::string SuggestedOutputPath(std::string_view firstSource, const PathSyntax& syntax)
{
    const SplitName split = SplitForSuggestion(firstSource, syntax);
    std::string suggestion = split.directory;
    if (split.separatorAfterDirectory)
        suggestion += syntax.separator;
    suggestion += split.base;
    suggestion += "_CAT";
    suggestion += split.extension;
    return suggestion;
}

}  // namespace rennox::core
