/*
 * Lists a folder's entries by name and type, and tells whether a path is occupied. The name test
 * runs first, so entries it rejects cost no further system call.
 */
#include "platform/RegularFiles.h"

#include <dirent.h>
#include <sys/stat.h>

namespace rennox::platform {

std::vector<std::string> NamesIn(const std::string& folder, const std::function<bool(std::string_view name)>& wanted,
                                 bool (*keep)(mode_t type))
{
    std::vector<std::string> names;
    DIR* const dir = ::opendir(folder.c_str());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (!wanted(name))
            continue;
        mode_t type = DTTOIF(entry->d_type);
        // A link is judged by its target, and some filesystems report no type, so fstatat, which
        // follows links here, settles both. A dangling link gets type 0, which S_ISREG rejects but
        // a test like !S_ISDIR accepts.
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat target {};
            type = ::fstatat(::dirfd(dir), entry->d_name, &target, 0) == 0 ? target.st_mode & S_IFMT : 0;
        }
        if (keep(type))
            names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

std::vector<std::string> RegularFilesIn(const std::string& folder,
                                        const std::function<bool(std::string_view name)>& wanted)
{
    return NamesIn(folder, wanted, [](mode_t type) { return S_ISREG(type); });
}

bool NameTaken(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

}  // namespace rennox::platform
