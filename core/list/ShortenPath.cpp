/*
 * Cuts the path at its slashes, builds ever shorter candidates and returns the first that
 * TextMeasure finds narrow enough.
 */
#include "core/list/ShortenPath.h"

#include <vector>

namespace rennox::core {

std::string ShortenPath(const std::string& path, int width, const TextMeasure& measure)
{
    const auto fits = [&](const std::string& text) { return measure.TextWidth(text) <= width; };
    if (fits(path))
        return path;

    std::vector<std::size_t> separators;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '/')
            separators.push_back(i);
    }
    if (separators.empty())
        return path;

    const std::string ellipsis = "...";
    // The root is whatever precedes the first slash, so nothing for an absolute path:
    // /home/u/a.log starts from /... and the loop appends /u/a.log, then /a.log.
    const std::string root = path.substr(0, separators.front()) + '/' + ellipsis;
    for (std::size_t folder = 1; folder < separators.size(); ++folder) {
        std::string candidate = root + path.substr(separators[folder]);
        if (fits(candidate))
            return candidate;
    }
    const std::string name = path.substr(separators.back() + 1);
    std::string rootless = ellipsis + '/' + name;
    if (fits(rootless))
        return rootless;
    return name;
}

}  // namespace rennox::core
