#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace rennox::platform {

// A file itself, whatever its names.
struct FileKey {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    auto operator<=>(const FileKey&) const = default;
};

// Finds the files many paths lead to, as stat() would, following links, at
// the cost of a few lookups in memory each where the paths pass through the
// same folders: each step from a folder to a name in it is asked of the
// kernel once, and a folder that many names are sought in is listed, so
// that a name it lacks is known to be missing without asking. A hostile
// checksum file's millions of paths through folders that do not exist then
// take a system call for each folder they pass through, not for each path,
// which the kernel of a virtual machine takes microseconds to answer.
//
// A folder's listing stands in for the kernel only on a filesystem that
// looks names up byte for byte: on one that folds case (vfat, a casefolded
// ext4 folder) or normalizes Unicode, a name the folder does not list may
// still be found. What is remembered is bounded, so that paths through every
// folder of the machine cannot take its memory: past the bound, the kernel
// is asked.
class PathLookup final {
public:
    PathLookup() = default;
    PathLookup(const PathLookup&) = delete;
    PathLookup& operator=(const PathLookup&) = delete;

    // The file the path leads to; nothing where stat() would fail.
    std::optional<FileKey> FileAt(std::string_view path);
    // The same of `name` from `folder`: of `name` alone where it starts
    // with "/", else of the two joined by a "/" where `folder` does not end
    // in one. The folder's own steps are taken once for all its names.
    std::optional<FileKey> FileAt(const std::string& folder, std::string_view name);

private:
    // Where a path has led so far.
    struct Reached {
        FileKey file;
        bool folder = false;
    };

    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };

    enum class Listing { NotYet, Listed, Unlisted };

    struct Folder {
        // Steps from it the kernel was asked about.
        std::size_t asked = 0;
        Listing listing = Listing::NotYet;
        std::unordered_set<std::string, NameHash, std::equal_to<>> names;
        // Where each name remembered leads; nothing for a name listed that
        // leads nowhere.
        std::unordered_map<std::string, std::optional<Reached>, NameHash, std::equal_to<>> steps;
    };

    static std::optional<FileKey> FileOf(const std::optional<Reached>& reached);
    std::optional<Reached> Find(std::string_view path);
    // From `start`, which `base` leads to ("" for the current folder), along
    // `path`, relative to it.
    std::optional<Reached> Walk(Reached start, std::string_view base, std::string_view path);
    // From the folder `from` to the name `path` holds from `begin` to `end`,
    // `path` and `base` as for Walk.
    std::optional<Reached> Step(const Reached& from, std::string_view base, std::string_view path, std::size_t begin,
                                std::size_t end);
    // Lists the folder where it is worth it and its listing can be trusted.
    void List(Folder& folder, const FileKey& file, const std::string& folderPath);
    const std::optional<Reached>& Start(bool absolute);

    std::map<FileKey, Folder> folders_;
    std::optional<std::optional<Reached>> root_;
    std::optional<std::optional<Reached>> current_;
    // Where the folders given with names lead.
    std::unordered_map<std::string, std::optional<Reached>> givenFolders_;
    // Folders, steps and listed names held, against the bound.
    std::size_t remembered_ = 0;
};

}  // namespace rennox::platform
