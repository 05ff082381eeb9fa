#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rennox::core {

// How paths are spelt: which bytes end a directory, the separator to write,
// and the lead bytes of double-byte characters (whose second bytes never
// count as a delimiter or a dot).
struct PathSyntax {
    char separator = '/';
    std::string directoryDelimiters = "/";
    std::vector<std::pair<unsigned char, unsigned char>> leadByteRanges;
    // "report.txt" alone: Windows puts a separator in front (the root of the
    // current drive); on POSIX a leading "/" would move it to the root.
    bool separatorBeforeRootlessName = false;

    static PathSyntax Posix();
    static PathSyntax WindowsCp932();

    bool IsLeadByte(unsigned char byte) const;
};

// For each byte of text: is it the second byte of a double-byte character?
std::vector<bool> SecondByteMap(std::string_view text, const PathSyntax& syntax);

// 0-based index of the last byte of text that is one of delimiters and not a
// second byte; npos when there is none.
std::size_t LastDelimiter(std::string_view text, std::string_view delimiters,
                          const std::vector<bool>& secondBytes);

struct SplitName {
    std::string directory;       // D
    bool separatorAfterDirectory = false;
    std::string base;            // B
    std::string extension;       // E, with its dot
};

SplitName SplitForSuggestion(std::string_view path, const PathSyntax& syntax);

// The output name suggested for a first source: its folder, its name with
// "_CAT" before the extension.
std::string SuggestedOutputPath(std::string_view firstSource, const PathSyntax& syntax);

}  // namespace rennox::core
