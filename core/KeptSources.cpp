#include "core/KeptSources.h"

#include "core/JoinMessages.h"

namespace rennox::core {
namespace {

// A message box taller than the screen shows neither its end nor its OK
// button.
constexpr std::size_t kNamesShown = 20;

void AddSection(std::string& message, const char* heading, const std::vector<std::string>& paths)
{
    if (paths.empty())
        return;
    if (!message.empty())
        message += "\n\n";
    message += heading;
    for (std::size_t i = 0; i < paths.size() && i < kNamesShown; ++i)
        message += "\n" + paths[i];
    if (paths.size() > kNamesShown)
        message += "\n" + std::string(kMoreSources) + std::to_string(paths.size() - kNamesShown) + "件";
}

}  // namespace

std::string KeptSources::Message() const
{
    std::string message;
    AddSection(message, kNotDeleted, notDeleted_);
    AddSection(message, kWrittenElsewhere, writtenElsewhere_);
    return message;
}

}  // namespace rennox::core
