#pragma once

#include <string_view>

namespace rennox::platform {

// Why a step failed, for the log: the program's messages say only that the
// join stopped, and a user's bug report wants the cause. Written where Qt
// writes its log (standard error, or the journal where Qt is so built),
// under the category "rennox.join".
void LogFailure(std::string_view step, std::string_view path, int error);
// A failure with no system error behind it.
void LogFailure(std::string_view step, std::string_view path);
// Why a request was not carried out, where no message box may say so.
void LogRefusal(std::string_view why);

}  // namespace rennox::platform
