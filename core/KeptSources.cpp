/*
 * Gathers the sources a join left in place and words them as one message, failed deletions first;
 * with both lists empty the message is empty.
 */
#include "core/KeptSources.h"

#include <utility>

#include "core/PathListMessage.h"
#include "core/Texts.h"
#include "platform/ErrorText.h"

namespace rennox::core {

void KeptSources::NotDeleted(std::string path, int error)
{
    // An error of 0 adds no reason, so the path stands alone.
    if (error != 0)
        path += ": " + platform::ErrorText(error);
    notDeleted_.push_back(std::move(path));
}

std::string KeptSources::Message() const
{
    std::string message;
    AddPathList(message, kNotDeleted, notDeleted_);
    AddPathList(message, kWrittenElsewhere, writtenElsewhere_);
    return message;
}

}  // namespace rennox::core
