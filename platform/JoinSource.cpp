#include "platform/JoinSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rennox::platform {

JoinSource::JoinSource(std::string path) : path_(std::move(path))
{
    if (path_.empty())
        return;
    // Non-blocking, since a FIFO put in the file's place would stall the open.
    FileDescriptor file(::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat status {};
    if (!file.IsOpen() || ::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode))
        return;
    // The watch starts before the file is looked at: whatever is written
    // after the look, it sees.
    auto watch = std::make_unique<WriteWatch>(file.Get());
    const auto identity = IdentityOf(file.Get());
    if (!identity)
        return;
    opened_ = *identity;
    file_ = std::move(file);
    watch_ = std::move(watch);
}

bool JoinSource::SameAsOpened(std::int64_t copied) const
{
    const auto now = IdentityOf(file_.Get());
    const auto named = IdentityOf(path_);
    return now && named && *now == opened_ && *named == opened_ && opened_.size == copied;
}

bool JoinSource::Unchanged(std::int64_t copied)
{
    return watch_ && watch_->Quiet() && SameAsOpened(copied);
}

JoinSource::Removal JoinSource::RemoveIfUnchanged(std::int64_t copied)
{
    if (!Watched())
        return Removal::Failed;
    Removal removal = Removal::Changed;
    watch_->ActWhileQuiet([&] {
        if (!SameAsOpened(copied))
            return false;
        removal = ::unlink(path_.c_str()) == 0 ? Removal::Removed : Removal::Failed;
        return removal == Removal::Removed;
    });
    return removal;
}

}  // namespace rennox::platform
