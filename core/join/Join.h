#pragma once

#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "core/checksums/Par2Gaps.h"
#include "core/list/SourceList.h"
#include "core/ports/JoinPanel.h"
#include "core/ports/UserPorts.h"

namespace rennox::core {

// The "実行" button: writes every source of the list, top to bottom, into
// the output file the output name names. Each row leaves once its source is
// in the output; when the panel says the source files go, once its bytes
// are on disk in the output and the file has gone or stayed, and where a
// checksum of the whole applies, only once the whole has matched (see
// JoinWorker). The copying runs off the window's thread; the list, the
// messages and the progress are only ever touched on the window's thread.
// A source file goes only once its bytes are on disk in the output and
// nobody can have written it since its copy began; a joined source that
// stays although it was to go is named in one message when the join ends.
// A failure ends the join with its message, which the messages naming the
// kept sources and the unused checksum files follow; the failing row and
// all after it stay, and the output holds the sources whose rows went. With
// deletion ticked a failure may be found a group late (see DeletionGroup):
// then the rows of the group copied meanwhile stay as well, their bytes cut
// off.
class Joiner final {
public:
    Joiner(SourceList& sources, MessageSink& messages, JoinPanel& panel);
    Joiner(const Joiner&) = delete;
    Joiner& operator=(const Joiner&) = delete;

    // Starts a join and returns while it runs. Does nothing while the output
    // name is empty, the list has no rows or Run is busy already, nor when
    // the user, asked because the rows' numbers break off or run out of
    // order, because parts of their split file are not among them, or
    // because they hold parts of several split files, answers "いいえ".
    // Where PAR 2.0 recovery data beside the rows can rebuild the parts
    // missing, the question offers that instead, and "はい" has them
    // rebuilt into the output at their places. The
    // join is of the rows as they stand when the question is answered. A
    // join that fits only into room the user may not be allowed to fill asks
    // first whether to go on, "いいえ" ending it with nothing written (see
    // JoinWorker::Run).
    void Run();

    // Trims the output name and writes it back; false when it names one of
    // the sources, by its text (case ignored) or as the same file under
    // another name.
    bool CheckOutputName();

    // True from a passed name check until the join has ended, however it
    // ends, its message included; while true the window refuses to close.
    bool Joining() const { return joining_; }
    // True while the join's files are being written, until its messages
    // begin: the part of a join that nothing may interrupt.
    bool Copying() const { return copying_; }
    // True from "実行" until the panel is told that the join is idle: while
    // the question or message before a join is up, and while Joining.
    bool Busy() const { return asking_ || joining_; }

private:
    std::vector<std::string> RowNames() const;
    // The question and the name check before a join: true when it may begin.
    bool Agreed();
    // What the join has to say when it ends, each an empty string or one
    // message.
    struct Ending {
        bool declined = false;  // the user said "いいえ" to the question before the first byte
        std::string failure;  // what ended it before every source was in, or the whole's mismatch
        std::string restored;  // deleted sources written back from an output that lost its name
        std::string unvouched;  // every source is in, but the checksums do not vouch for it: why, in a line
        std::string rebuilt;  // PAR 2.0 recovery data mended the output: saying so, in a line
        std::string proof;  // the whole, or every source checked, matched its checksum
        std::string kept;  // joined sources left on disk although they were to go
        std::string ignored;  // checksum files that could not be used
    };
    // Puts the worker's question to the user on the window's thread and
    // waits for the answer.
    bool Ask(JoinPanel& panel, std::thread::id windowThread, const std::string& question);
    // The last step on the window's thread: the join's messages in that
    // order, then idle again.
    void Finish(const std::string& output, const Ending& ending, const std::exception_ptr& error);

    SourceList& sources_;
    MessageSink& messages_;
    JoinPanel& panel_;
    // The parts missing from the rows that the user chose to have rebuilt.
    std::vector<MissingPart> recreate_;
    bool asking_ = false;
    bool joining_ = false;
    bool copying_ = false;
};

}  // namespace rennox::core
