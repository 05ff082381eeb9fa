#include "core/join/Join.h"

#include <algorithm>
#include <climits>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/checksums/ChecksumPlan.h"
#include "core/checksums/Par2Gaps.h"
#include "core/join/JoinWorker.h"
#include "core/messages/PathListMessage.h"
#include "core/messages/Texts.h"
#include "core/parts/NumberOrder.h"
#include "platform/files/FileIdentity.h"
#include "platform/text/TextCompare.h"

namespace rennox::core {

namespace {

// The question "実行" asks before joining rows that may not make the file
// the user wants: out of order, lacking parts, or parts of several files.
// Where parts are missing that PAR 2.0 recovery data can rebuild, it offers
// to, and `recreate` holds them.
std::optional<std::string> Doubt(const std::vector<std::string>& rows, const std::string& output,
                                 std::vector<MissingPart>& recreate)
{
    const Par2Offer offer = OfferPar2Rebuild(output, rows);
    if (!offer.parts.empty()) {
        std::string parts;
        for (const MissingPart& part : offer.parts)
            parts += "\n" + part.path;
        recreate = offer.parts;
        return std::string(kOrderDoubted) + "\n" + kPar2CanRecreate + parts + "\n" + kRecreateAndJoin;
    }
    const std::string refusal = offer.refusal.empty() ? std::string() : offer.refusal + "\n";
    if (const std::optional<std::string> problem = OrderProblem(rows))
        return std::string(kOrderDoubted) + "\n" + *problem + "\n" + refusal + kJoinAnyway;
    if (const std::optional<std::string> mixed = MixedSplitFiles(rows))
        return std::string(kSplitFilesMixed) + "\n" + *mixed + "\n" + kJoinAnyway;
    if (const std::vector<std::string> unlisted = UnlistedParts(rows); !unlisted.empty()) {
        std::string missing;
        AddPathList(missing, kPartsNotListed, unlisted);
        return std::string(kOrderDoubted) + "\n" + missing + "\n" + refusal + kJoinAnyway;
    }
    return std::nullopt;
}

}  // namespace

Joiner::Joiner(SourceList& sources, MessageSink& messages, JoinPanel& panel)
    : sources_(sources), messages_(messages), panel_(panel)
{}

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

std::vector<std::string> Joiner::RowNames() const
{
    std::vector<std::string> names;
    names.reserve(sources_.RowCount());
    for (std::size_t row = 0; row < sources_.RowCount(); ++row)
        names.push_back(sources_.Row(row).FileName);
    return names;
}

bool Joiner::Agreed()
{
    // Files handed to the window wait while a question or message is up, so
    // that the rows asked about are the rows joined; they go in once this
    // ends without a join, or once the join is over.
    struct Asking final {
        explicit Asking(Joiner& joiner) : joiner_(joiner) { joiner_.asking_ = true; }
        ~Asking()
        {
            joiner_.asking_ = false;
            if (!agreed)
                joiner_.panel_.Idle();
        }
        Asking(const Asking&) = delete;
        Asking& operator=(const Asking&) = delete;
        Joiner& joiner_;
        bool agreed = false;
    } asking(*this);

    // Asked before the name check trims the edit, so that "いいえ" leaves
    // everything as it was.
    recreate_.clear();
    if (const std::optional<std::string> doubt = Doubt(RowNames(), sources_.Output().Text(), recreate_);
        doubt && !messages_.AskYesNo(*doubt))
        return false;
    if (!CheckOutputName()) {
        messages_.ShowMessage(std::string(kOutputIsSource) + "\n" + sources_.Output().Text());
        return false;
    }
    asking.agreed = true;
    return true;
}

void Joiner::Run()
{
    if (Busy() || sources_.Output().Text().empty() || sources_.RowCount() == 0 || !Agreed())
        return;

    joining_ = true;
    copying_ = true;
    try {
        // The edit changes as rows go; the join keeps the name it started
        // with. The rows change only through the join while it runs: the
        // window takes no input meanwhile.
        std::vector<std::string> names = RowNames();
        panel_.SetProgressMaximum(int(std::min<std::size_t>(names.size(), INT_MAX)));
        const std::string output = sources_.Output().Text();
        const std::int64_t total = sources_.TotalSize();
        auto worker =
            std::make_shared<JoinWorker>(output, std::move(names), panel_.DeleteJoinedSources(), std::move(recreate_));

        // The worker may outlive this object when the window goes mid-join,
        // so it reads nothing of it; what it posts runs on the window's
        // thread, and never once the window and this object are gone.
        JoinPanel* panel = &panel_;
        const std::thread::id windowThread = std::this_thread::get_id();
        panel_.StartOffWindowThread(
            [this, panel, worker, output, total, windowThread] {
                Ending ending;
                std::exception_ptr error;
                try {
                    ending.failure = worker->Run(
                        [this, panel](int step) {
                            panel->OnWindowThread([this, step] { panel_.SetProgressPosition(step); });
                        },
                        [this, panel] { panel->OnWindowThread([this] { sources_.RemoveItem(0); }); },
                        [panel, total](std::int64_t written) { panel->BytesWritten(written, total); },
                        [this, panel, windowThread](const std::string& question) {
                            return Ask(*panel, windowThread, question);
                        },
                        [panel](const std::string& parts, int hundredths) { panel->Rebuilding(parts, hundredths); });
                } catch (...) {
                    error = std::current_exception();
                }
                ending.declined = worker->Declined();
                ending.restored = worker->Restored();
                ending.unvouched = worker->Unvouched();
                ending.rebuilt = worker->Rebuilt();
                ending.proof = worker->Proof();
                ending.kept = worker->Kept().Message();
                ending.ignored = worker->IgnoredChecksums();
                panel->OnWindowThread([this, output, ending, error] { Finish(output, ending, error); });
            },
            // Where the ending above could not be put together or posted,
            // the join still ends, with what went wrong as its message.
            [this, output](std::exception_ptr error) { Finish(output, {}, error); });
    } catch (...) {
        Finish({}, {}, std::current_exception());
    }
}

bool Joiner::Ask(JoinPanel& panel, std::thread::id windowThread, const std::string& question)
{
    // Where no thread could be had the join runs on the window's thread,
    // which would never get to a question handed to it while this waits.
    if (std::this_thread::get_id() == windowThread)
        return messages_.AskYesNo(question);
    // A question that never gets asked, because the window went first,
    // breaks the promise: that is a "いいえ".
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> answered = answer->get_future();
    panel.OnWindowThread([this, answer, question] { answer->set_value(messages_.AskYesNo(question)); });
    try {
        return answered.get();
    } catch (const std::future_error&) {
        return false;
    }
}

void Joiner::Finish(const std::string& output, const Ending& ending, const std::exception_ptr& error)
{
    // Whatever ends the join, even an exception out of the window's calls,
    // leaves it idle; a message is shown while the join still counts as
    // running, so the window cannot close under it.
    struct Idle final {
        explicit Idle(Joiner& joiner) : joiner_(joiner) {}
        ~Idle()
        {
            joiner_.panel_.SetProgressPosition(0);
            joiner_.joining_ = false;
            joiner_.panel_.Idle();
        }
        Idle(const Idle&) = delete;
        Idle& operator=(const Idle&) = delete;
        Joiner& joiner_;
    } idle(*this);
    copying_ = false;

    panel_.Ended((ending.failure.empty() || !ending.unvouched.empty()) && !ending.declined && !error, ending.unvouched,
                 output, ending.rebuilt);
    for (const std::string* message :
         {&ending.failure, &ending.restored, &ending.proof, &ending.kept, &ending.ignored}) {
        if (!message->empty())
            messages_.ShowMessage(*message);
    }
    if (error)
        std::rethrow_exception(error);
}

}  // namespace rennox::core
