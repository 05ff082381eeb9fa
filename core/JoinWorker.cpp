#include "core/JoinWorker.h"

#include <algorithm>
#include <climits>

#include "core/JoinMessages.h"
#include "platform/JoinOutput.h"
#include "platform/JoinSource.h"

namespace rennox::core {

JoinWorker::JoinWorker(std::string output, std::vector<std::string> sources, const JoinPanel& panel)
    : output_(std::move(output)), sources_(std::move(sources)), panel_(panel)
{
}

const char* JoinWorker::Run(const std::function<void(int step)>& starting, const std::function<void()>& joined)
{
    platform::JoinOutput output(output_);
    for (std::size_t step = 0; step < sources_.size(); ++step) {
        starting(int(std::min<std::size_t>(step + 1, INT_MAX)));
        if (const char* failure = JoinSource(step, output))
            return failure;
        joined();
    }
    return nullptr;
}

const char* JoinWorker::JoinSource(std::size_t step, platform::JoinOutput& output)
{
    const std::string& name = sources_[step];
    if (step == 0) {
        platform::JoinSource source(name);
        if (!source.IsOpen() || !output.Replace(source))
            return kCreateFailed;
        return FinishSource(source, output, kCreateFailed);
    }
    if (!output.Open())
        return kAppendFailed;
    platform::JoinSource source(name);
    if (!source.IsOpen()) {
        output.Abandon();
        return kOpenFailed;
    }
    if (!output.Append(source))
        return kAppendFailed;
    return FinishSource(source, output, kAppendFailed);
}

const char* JoinWorker::FinishSource(platform::JoinSource& source, platform::JoinOutput& output,
                                     const char* commitFailed)
{
    const bool remove = panel_.DeleteJoinedSources();
    // A source written to while it was copied is kept, and so are the
    // sources after it: the output would not hold what the file holds.
    if (remove && !source.Unchanged(output.LastCopied())) {
        output.Abandon();
        return kAppendFailed;
    }
    if (!output.Commit(remove))
        return commitFailed;
    // A failed unlink only leaves a copy behind; a file changed since the
    // check above must not go.
    if (remove && source.RemoveIfUnchanged(output.LastCopied()) == platform::JoinSource::Removal::Changed)
        return kAppendFailed;
    return nullptr;
}

}  // namespace rennox::core
