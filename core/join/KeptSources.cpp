/*
 * Gathers paths during a join into two lists; Message builds its text from them anew on each call,
 * undeleted ones first, and clears neither.
 */
#include "core/join/KeptSources.h"

#include <utility>

#include "core/messages/PathListMessage.h"
#include "core/messages/Texts.h"
#include "platform/text/ErrorText.h"

namespace rennox::core {

void KeptSources::NotDeleted(std::string path, int error)
{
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
