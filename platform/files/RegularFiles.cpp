#include "platform/files/RegularFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace rennox::platform {

namespace {

// Reads `opened` and closes it, also where a name cannot be kept for want
// of memory: a folder left open would hold the medium it is on.
std::vector<std::string> NamesListed(DIR* opened, const std::function<bool(std::string_view name)>& wanted,
                                     bool (*keep)(mode_t type))
{
    std::vector<std::string> names;
    if (!opened)
        return names;
    const std::unique_ptr<DIR, int (*)(DIR*)> closing(opened, &::closedir);
    DIR* const dir = closing.get();
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (!wanted(name))
            continue;
        mode_t type = DTTOIF(entry->d_type);
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat target {};
            type = ::fstatat(::dirfd(dir), entry->d_name, &target, 0) == 0 ? target.st_mode & S_IFMT : 0;
        }
        if (keep(type))
            names.emplace_back(name);
    }
    return names;
}

}  // namespace

std::vector<std::string> NamesIn(const std::string& folder, const std::function<bool(std::string_view name)>& wanted,
                                 bool (*keep)(mode_t type))
{
    return NamesListed(::opendir(folder.c_str()), wanted, keep);
}

std::vector<std::string> NamesIn(int folder, const std::function<bool(std::string_view name)>& wanted,
                                 bool (*keep)(mode_t type))
{
    // A descriptor of its own, which closedir closes; `folder` may be open
    // for path lookups only, which cannot be read.
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0)
        return {};
    DIR* const dir = ::fdopendir(listed);
    if (!dir)
        ::close(listed);
    return NamesListed(dir, wanted, keep);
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
