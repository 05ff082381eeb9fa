/*
 * Derives an output path from the first source and decides when that suggestion may replace the
 * edit's text. The text lives in the edit; the one state kept here is named_, which the key,
 * input-method and dialog events set. While set it blocks Suggest, until Forget or a dialog
 * closing over an empty edit clears it.
 */
#include "core/list/OutputName.h"

namespace rennox::core {

SplitName SplitForSuggestion(std::string_view path)
{
    const std::size_t last = path.rfind('/');

    SplitName split;
    std::size_t nameStart = 0;
    if (last != std::string_view::npos) {
        nameStart = last + 1;
        // One slash is cut off the directory and put back on joining. A slash at the root or after
        // another slash stays in the directory, so /a.log gives the directory / and the suggestion
        // /a_CAT.log.
        if (last > 0 && path[last - 1] != '/') {
            split.directory = path.substr(0, last);
            split.separatorAfterDirectory = true;
        } else {
            split.directory = path.substr(0, last + 1);
        }
    }

    const std::string_view name = path.substr(nameStart);
    const std::size_t dot = name.rfind('.');
    // Without a dot, npos makes the whole name the base. A leading dot counts as well, so .profile
    // becomes _CAT.profile.
    split.base = name.substr(0, dot);
    if (dot != std::string_view::npos)
        split.extension = name.substr(dot);
    return split;
}

std::string SuggestedOutputPath(std::string_view firstSource)
{
    const SplitName split = SplitForSuggestion(firstSource);
    std::string suggestion = split.directory;
    if (split.separatorAfterDirectory)
        suggestion += '/';
    suggestion += split.base;
    suggestion += "_CAT";
    suggestion += split.extension;
    return suggestion;
}

OutputName::OutputName(OutputEdit& edit) : edit_(edit) {}

void OutputName::SetText(const std::string& text)
{
    // Writing the same text again would still move the caret and drop the
    // edit's undo history.
    if (text != edit_.Text())
        edit_.SetText(text);
}

void OutputName::Suggest(const std::string& firstSource)
{
    if (!named_)
        SetText(SuggestedOutputPath(firstSource));
}

void OutputName::Forget()
{
    named_ = false;
    SetText({});
}

void OutputName::KeyPressed()
{
    // The key has not taken effect yet, so the first character typed into an empty edit leaves
    // named_ as it was.
    if (!edit_.Text().empty())
        named_ = true;
}

void OutputName::CharactersCommitted(std::size_t count)
{
    // Each character counts as a key press; from the second one on the edit
    // is no longer empty.
    if (count > 1 || (count == 1 && !edit_.Text().empty()))
        named_ = true;
}

void OutputName::DialogClosed(const std::optional<std::string>& chosen)
{
    if (chosen) {
        SetText(*chosen);
        named_ = true;
    }
    if (edit_.Text().empty())
        named_ = false;
}

std::string OutputName::Trim()
{
    const std::string text = edit_.Text();
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    std::string trimmed = text.substr(begin, end - begin);
    SetText(trimmed);
    return trimmed;
}

}  // namespace rennox::core
