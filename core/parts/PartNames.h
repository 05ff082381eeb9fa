#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rennox::core {

// What "結合元ファイルの番号が抜けています" names, and the run found.
struct PartRun {
    std::vector<std::string> paths;  // the run in numeric order, the given part among them
    std::string missing;  // path of the first missing part when parts exist past a gap; empty otherwise
    // Where the part in that place is there all the same, but no file a join
    // takes (a FIFO, a folder, a device, a link to nowhere): its path, and
    // `missing` is empty. It is no missing part, and is refused as a drop of
    // it would be.
    std::string unfit;
};

// The run of numbered parts that `path` (an absolute path of an existing
// file) belongs to; for a name that is not a split part, just {path}.
// A split part is numbered by its whole last extension ("movie.mkv.001",
// "backup.12") or by the digits of a ".partN" just before it
// ("name.part01.rar"); the others of its run are the regular files (or links
// to them) of its folder that differ from it only in those digits, at the
// same width. Photos and episodes ("IMG_0001.jpg", "s01e05.mkv") are no
// split parts, so that a file added alone never brings in a folder of them.
PartRun FindPartRun(const std::string& path);

// A file name taken apart around a number in it, as views into the name.
struct NumberedName {
    std::string_view stem;
    std::string_view digits;
    std::string_view suffix;

    // The name with `number` in place of its own.
    std::string With(std::string_view number) const
    {
        return std::string(stem) + std::string(number) + std::string(suffix);
    }
};
// A split part's file name taken apart around its number; nothing for a
// name that is no split part.
std::optional<NumberedName> TakeApartSplitName(std::string_view fileName);

// The name the whole had before it was split into parts of this name
// ("movie.mkv.001" → "movie.mkv", "name.part1.rar" → "name.rar").
std::string UnsplitName(const NumberedName& split);

// The name the whole had before it was split, where every one of `paths`
// is a part of one run of it.
std::optional<std::string> UnsplitNameOf(const std::vector<std::string>& paths);

}  // namespace rennox::core
