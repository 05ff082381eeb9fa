/*
 * Holds the output path and decides whether a suggestion may still replace it: SetText tells the
 * listener of a change, while Edited stores the user's own text silently.
 */
#include "core/OutputName.h"

namespace rennox::core {

OutputName::OutputName(PathSyntax syntax) : syntax_(std::move(syntax)) {}

void OutputName::SetTextListener(std::function<void()> listener)
{
    listener_ = std::move(listener);
}

void OutputName::SetText(std::string text)
{
    if (text == text_)
        return;
    text_ = std::move(text);
    if (listener_)
        listener_();
}

void OutputName::Suggest(const std::string& firstSource)
{
    if (!named_)
        SetText(SuggestedOutputPath(firstSource, syntax_));
}

void OutputName::Forget()
{
    named_ = false;
    SetText({});
}

void OutputName::KeyPressed()
{
    // Runs before the character lands, so the first one typed into an empty edit does not count as
    // naming.
    if (!text_.empty())
        named_ = true;
}

void OutputName::CharactersCommitted(std::size_t count)
{
    // Each character counts as a key press; from the second one on the edit
    // is no longer empty.
    if (count > 1 || (count == 1 && !text_.empty()))
        named_ = true;
}

void OutputName::Edited(std::string text)
{
    text_ = std::move(text);
}

void OutputName::DialogClosed(const std::optional<std::string>& chosen)
{
    if (chosen) {
        SetText(*chosen);
        named_ = true;
    }
    // Holds for a cancelled dialog too: with no text left, suggestions may resume.
    if (text_.empty())
        named_ = false;
}

const std::string& OutputName::Trim()
{
    // Without the cast, bytes from 128 up would be negative where char is signed, and be trimmed.
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    std::size_t begin = 0;
    std::size_t end = text_.size();
    while (begin < end && blank(text_[begin]))
        ++begin;
    while (end > begin && blank(text_[end - 1]))
        --end;
    SetText(text_.substr(begin, end - begin));
    return text_;
}

}  // namespace rennox::core
