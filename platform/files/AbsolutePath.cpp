#include "platform/files/AbsolutePath.h"

#include <cstdlib>
#include <memory>
#include <unistd.h>

#include "platform/files/PathParts.h"

namespace rennox::platform {

namespace {

struct FreeResolved {
    void operator()(char* resolved) const { std::free(resolved); }
};

std::string Resolved(const std::string& folder)
{
    const std::unique_ptr<char, FreeResolved> resolved(::realpath(folder.c_str(), nullptr));
    return resolved ? std::string(resolved.get()) : std::string();
}

}  // namespace

std::string AbsolutePath(const std::string& path)
{
    if (path.empty() || path.front() == '/')
        return path;
    auto [folder, name] = SplitPath(path);
    std::string base = Resolved(folder);
    // A folder that is not there cannot be resolved; the path still has to
    // name what the user meant, for the message that turns it away.
    if (base.empty()) {
        base = Resolved(".");
        name = path;
    }
    if (base.empty())
        return path;
    return (base == "/" ? std::string() : base) + "/" + name;
}

}  // namespace rennox::platform
