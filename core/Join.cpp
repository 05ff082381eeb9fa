#include "core/Join.h"

#include <algorithm>
#include <climits>

#include "platform/FileIdentity.h"
#include "platform/JoinOutput.h"
#include "platform/JoinSource.h"
#include "platform/TextCompare.h"

namespace rennox::core {
namespace {

constexpr const char* kOutputIsSource = "結合するファイル名を出力ファイルに指定する事はできません";
constexpr const char* kCreateFailed = "ファイルの作成に失敗したので処理を中止します";
constexpr const char* kAppendFailed = "ファイルの結合に失敗したので処理を中止します";
constexpr const char* kOpenFailed = "ファイルのオープンに失敗したので処理を中止します";

int ProgressValue(std::size_t value)
{
    return int(std::min<std::size_t>(value, INT_MAX));
}

}  // namespace

Joiner::Joiner(SourceList& sources, MessageSink& messages, JoinPanel& panel)
    : sources_(sources), messages_(messages), panel_(panel)
{
}

bool Joiner::CheckOutputName()
{
    const std::string name = sources_.Output().Trim();
    for (std::size_t row = 0; row < sources_.RowCount(); ++row) {
        const std::string& source = sources_.Row(row).FileName;
        // Writing over a source under another name would truncate it before
        // it is read.
        if (platform::CompareIgnoringCase(source, name) == 0 || platform::NameSameFile(source, name))
            return false;
    }
    return true;
}

void Joiner::Button1Click()
{
    const std::size_t steps = sources_.RowCount();
    if (sources_.Output().Text().empty() || steps == 0)
        return;
    if (!CheckOutputName()) {
        messages_.ShowMessage(kOutputIsSource);
        return;
    }

    // Whatever ends the join, even an exception out of the window's calls,
    // leaves it idle.
    struct Running final {
        explicit Running(Joiner& joiner) : joiner_(joiner) { joiner_.joining_ = true; }
        ~Running()
        {
            joiner_.panel_.SetProgressPosition(0);
            joiner_.joining_ = false;
        }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
        Joiner& joiner_;
    } running(*this);

    // The edit changes as rows go; the join keeps the name it started with.
    platform::JoinOutput output(sources_.Output().Text());
    panel_.SetProgressMaximum(ProgressValue(steps));
    for (std::size_t step = 0; step < steps && sources_.RowCount() > 0; ++step) {
        panel_.SetProgressPosition(ProgressValue(step + 1));
        if (const char* failure = JoinTopRow(step == 0, output)) {
            messages_.ShowMessage(failure);
            return;
        }
        sources_.RemoveItem(0);
    }
}

const char* Joiner::JoinTopRow(bool firstStep, platform::JoinOutput& output)
{
    const std::string name = sources_.Row(0).FileName;
    const auto betweenPieces = [this] { panel_.BetweenPieces(); };
    if (firstStep) {
        platform::JoinSource source(name);
        if (!source.IsOpen() || !output.Replace(source, betweenPieces))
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
    if (!output.Append(source, betweenPieces))
        return kAppendFailed;
    return FinishSource(source, output, kAppendFailed);
}

const char* Joiner::FinishSource(platform::JoinSource& source, platform::JoinOutput& output,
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
