#include "platform/RegularFiles.h"

#include <dirent.h>
#include <sys/stat.h>

namespace rennox::platform {

std::vector<std::string> RegularFilesIn(const std::string& folder,
                                        const std::function<bool(std::string_view name)>& wanted)
{
    std::vector<std::string> names;
    DIR* const dir = ::opendir(folder.c_str());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (!wanted(name))
            continue;
        if (entry->d_type != DT_REG) {
            if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
                continue;
            struct stat target {};
            if (::fstatat(::dirfd(dir), entry->d_name, &target, 0) != 0 || !S_ISREG(target.st_mode))
                continue;
        }
        names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

}  // namespace rennox::platform
