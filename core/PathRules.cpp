/*
 * Splits a path at its last slash and the name's last dot, then puts "_CAT" between base and
 * extension: "/a/b.tar.gz" becomes "/a/b.tar_CAT.gz".
 */
#include "core/PathRules.h"

namespace rennox::core {

SplitName SplitForSuggestion(std::string_view path)
{
    const std::size_t last = path.rfind('/');

    SplitName split;
    std::size_t nameStart = 0;
    if (last != std::string_view::npos) {
        nameStart = last + 1;
        if (last > 0 && path[last - 1] != '/') {
            split.directory = path.substr(0, last);
            split.separatorAfterDirectory = true;
        } else {
            // The slash stays in the directory where it is the root or follows another slash: "/b"
            // gives "/" and no separator to add.
            split.directory = path.substr(0, last + 1);
        }
    }

    const std::string_view name = path.substr(nameStart);
    const std::size_t dot = name.rfind('.');
    // Without a dot, npos makes the whole name the base; ".x" has an empty base.
    split.base = name.substr(0, dot);
    if (dot != std::string_view::npos)
        split.extension = name.substr(dot);
    return split;
}

std::string SuggestedOutputPath(std::string_view firstSource)
{
    const SplitName split = SplitForSuggestion(firstSource);
    std::string suggestion = split.directory;
    if (split.separatorAfterDirectory)
        suggestion += '/';
    suggestion += split.base;
    suggestion += "_CAT";
    suggestion += split.extension;
    return suggestion;
}

}  // namespace rennox::core
