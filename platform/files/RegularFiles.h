#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace rennox::platform {

// The names in `folder` that `wanted` accepts and whose file type (links
// followed; 0 where it cannot be told) `keep` accepts, in the folder's own
// order; none when it cannot be read. The folder is read once and only
// accepted names are looked at further, so a folder of many files costs no
// more than that one read.
std::vector<std::string> NamesIn(const std::string& folder, const std::function<bool(std::string_view name)>& wanted,
                                 bool (*keep)(mode_t type));
// The same of a folder open at `folder`, which stays open.
std::vector<std::string> NamesIn(int folder, const std::function<bool(std::string_view name)>& wanted,
                                 bool (*keep)(mode_t type));

// Those that name regular files (or links to them).
std::vector<std::string> RegularFilesIn(const std::string& folder,
                                        const std::function<bool(std::string_view name)>& wanted);

// Whether anything at all has this name: a file of any type, or a link,
// even one that leads nowhere.
bool NameTaken(const std::string& path);

}  // namespace rennox::platform
