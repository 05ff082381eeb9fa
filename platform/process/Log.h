#pragma once

#include <string_view>

namespace rennox::platform {

// What a log line is about. Each concern logs under a category of its own,
// "rennox.<concern>", so that QT_LOGGING_RULES can switch on just the one
// that misbehaves.
enum class LogConcern {
    Checksums,  // rennox.checksums: checksum files read, digests taken of a copy
    Copy,  // rennox.copy: a source's bytes into the output
    Join,  // rennox.join: a join's verdicts and its deletion of sources
    Output,  // rennox.output: the output made, moved in, cut back, swept
    Sources,  // rennox.sources: a source opened, renamed aside, deleted
};

// Why a step failed, for the log: the program's messages say only that the
// join stopped, and a user's bug report wants the cause. Written where Qt
// writes its log (standard error, or the journal where Qt is so built).
void LogFailure(LogConcern concern, std::string_view step, std::string_view path, int error);
// A failure with no system error behind it.
void LogFailure(LogConcern concern, std::string_view step, std::string_view path);

}  // namespace rennox::platform
