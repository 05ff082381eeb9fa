#include "core/KeptSources.h"

#include "core/JoinMessages.h"
#include "core/PathListMessage.h"

namespace rennox::core {

std::string KeptSources::Message() const
{
    std::string message;
    AddPathList(message, kNotDeleted, notDeleted_);
    AddPathList(message, kWrittenElsewhere, writtenElsewhere_);
    return message;
}

}  // namespace rennox::core
