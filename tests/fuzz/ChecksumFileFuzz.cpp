#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/checksums/ChecksumFile.h"

// The input's first line is the checksum file's name, the rest its bytes, so
// that the names are fuzzed along with every layout they select.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t lineEnd = input.find('\n');
    const std::string_view name = input.substr(0, lineEnd);
    const std::string_view bytes = lineEnd == std::string_view::npos ? std::string_view() : input.substr(lineEnd + 1);
    // A checksum file is named within its folder: its name never holds a
    // slash, and a digest standing alone takes its file's name from it.
    if (name.find('/') != std::string_view::npos)
        return 0;

    // A name comes from the bytes, or for a digest standing alone from the
    // file's own name.
    const rennox::core::ChecksumFileContents contents = rennox::core::ParseChecksumFile(name, bytes);
    for (const rennox::core::ChecksumEntry& entry : contents.entries) {
        if (!contents.usable || entry.name.empty() || entry.name.starts_with("./")
            || entry.digest.size() != rennox::platform::DigestLength(entry.algorithm) || (entry.size && *entry.size < 0)
            || (bytes.size() < entry.name.size() && !name.starts_with(entry.name)))
            __builtin_trap();
    }
    return 0;
}
