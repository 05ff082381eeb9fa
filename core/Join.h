#pragma once

#include <string>

#include "core/JoinPanel.h"
#include "core/SourceList.h"
#include "core/UserPorts.h"

namespace rennox::platform {
class JoinOutput;
class JoinSource;
}  // namespace rennox::platform

namespace rennox::core {

// The "実行" button: writes every source of the list, top to bottom, into
// the output file the output name names, removing each row (and, when the
// panel says so, the source file) as soon as its bytes are in the output.
// A source file goes only once its bytes are on disk in the output and the
// file is unchanged since its copy began. A failure ends the join with one
// message; the failing row and all after it stay, and the output holds
// exactly the sources before it (a failure with the first source leaves an
// older output as it was).
class Joiner final {
public:
    Joiner(SourceList& sources, MessageSink& messages, JoinPanel& panel);
    Joiner(const Joiner&) = delete;
    Joiner& operator=(const Joiner&) = delete;

    // Runs a whole join, returning when it has ended. Does nothing while the
    // output name is empty or the list has no rows.
    void Button1Click();

    // Trims the output name and writes it back; false when it names one of
    // the sources, by its text (case ignored) or as the same file under
    // another name.
    bool CheckOutputName();

    // True from a passed name check until the join has ended, however it
    // ends; while true the window refuses to close.
    bool Joining() const { return joining_; }

private:
    // Null when the top row's source is in the output (and gone if it was
    // to be deleted); otherwise the message that ends the join.
    const char* JoinTopRow(bool firstStep, platform::JoinOutput& output);
    const char* FinishSource(platform::JoinSource& source, platform::JoinOutput& output,
                             const char* commitFailed);

    SourceList& sources_;
    MessageSink& messages_;
    JoinPanel& panel_;
    bool joining_ = false;
};

}  // namespace rennox::core
