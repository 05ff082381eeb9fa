#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace rennox::platform {

// Calls `take` with the name of each checksum file of `folder` (a file,
// not a folder, whose name `wanted` accepts), in name order, and with its
// bytes where it is a regular file (or a link to one) of at most `largest`
// bytes that could be read, and that fits in what is left of `together`,
// the bytes read from the folder's files in all; with nothing otherwise, the
// cause logged, and `error` the system error where a system call failed.
// One file's bytes at a time, and at most `together` from the folder in
// all: what the caller keeps of them, and the time their reading takes, stay
// bounded however many large files the folder holds. Nothing is read past
// `largest`, and a FIFO or device is never waited on. No calls
// when the folder cannot be read.
void ReadChecksumFilesIn(
    const std::string& folder, const std::function<bool(std::string_view name)>& wanted, std::size_t largest,
    std::size_t together,
    const std::function<void(const std::string& name, const std::optional<std::string>& bytes, int error)>& take);

}  // namespace rennox::platform
