#include "core/KeptSources.h"

#include "core/PathListMessage.h"
#include "core/Texts.h"

namespace rennox::core {

std::string KeptSources::Message() const
{
    std::string message;
    AddPathList(message, kNotDeleted, notDeleted_);
    AddPathList(message, kWrittenElsewhere, writtenElsewhere_);
    return message;
}

}  // namespace rennox::core
