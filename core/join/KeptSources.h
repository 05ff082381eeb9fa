#pragma once

#include <string>
#include <vector>

namespace rennox::core {

// The joined sources a join leaves on disk although they were to be
// deleted, and the one message that names them when the join ends: a file
// the user believes gone but is not, or gone but should not be, is never
// left unsaid.
class KeptSources final {
public:
    // Another program had it open for writing, or wrote it, while it was
    // joined: its file may hold more than the output took.
    void WrittenElsewhere(std::string path) { writtenElsewhere_.push_back(std::move(path)); }
    // The unlink failed (a read-only filesystem, a folder the user may not
    // write), or nothing could watch the file for writers. The system's
    // words for `error`, where one refused it, follow the path after ": ".
    void NotDeleted(std::string path, int error = 0);

    // Empty when every source that was to go went.
    std::string Message() const;

private:
    std::vector<std::string> notDeleted_;
    std::vector<std::string> writtenElsewhere_;
};

}  // namespace rennox::core
