#pragma once

#include <cstdint>
#include <string>

#include "platform/FileDescriptor.h"
#include "platform/FileIdentity.h"

namespace rennox::platform {

// One source file, open for reading while its turn in a join lasts.
class JoinSource final {
public:
    // Opens a regular file (symlinks followed); anything else stays closed.
    explicit JoinSource(std::string path);
    JoinSource(const JoinSource&) = delete;
    JoinSource& operator=(const JoinSource&) = delete;

    bool IsOpen() const { return file_.IsOpen(); }
    int Descriptor() const { return file_.Get(); }
    // The file as it was when it was opened.
    const FileIdentity& Opened() const { return opened_; }

    // True while the path still names the file that was opened, neither
    // written to since nor of another size than the `copied` bytes: then the
    // output holds all the file holds.
    bool Unchanged(std::int64_t copied) const;

    enum class Removal { Removed, Changed, Failed };
    // Unlinks the path, but only while it is Unchanged.
    Removal RemoveIfUnchanged(std::int64_t copied);

private:
    std::string path_;
    FileDescriptor file_;
    FileIdentity opened_;
};

}  // namespace rennox::platform
