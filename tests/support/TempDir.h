#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

#include <climits>
#include <stdlib.h>

namespace rennox::testing {

// A fresh folder under TMPDIR (or /tmp), or under the folder given, removed
// with everything in it.
class TempDir final {
public:
    TempDir() : TempDir(DefaultBase()) {}
    explicit TempDir(const std::string& base)
    {
        std::string pattern = base + "/rennox-test-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed in " + base);
        path_ = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

    // Writes a file with the given bytes and returns its path.
    std::string Write(std::string_view name, std::string_view bytes) const
    {
        const std::string file = *this / name;
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out)
            throw std::runtime_error("cannot write " + file);
        return file;
    }

private:
    static std::string DefaultBase()
    {
        const char* base = std::getenv("TMPDIR");
        return base && *base ? base : "/tmp";
    }

    std::string path_;
};

// A path of PATH_MAX - 1 bytes, the longest allowed, to a file not yet made
// in folders made for it inside `dir`: no name made up by adding to it, or
// to its folder's path, would fit.
inline std::string LongestPath(const TempDir& dir)
{
    std::string folder = dir.path();
    while (folder.size() < 3800)
        folder += "/" + std::string(200, 'd');
    std::filesystem::create_directories(folder);
    return folder + "/" + std::string(PATH_MAX - 2 - folder.size(), 'o');
}

// The whole file's bytes; empty when it cannot be read.
inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace rennox::testing
