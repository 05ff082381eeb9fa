#pragma once

#include <string>

#include "core/ports/UserPorts.h"

namespace rennox::testing {

// An output edit that is a plain string, as a test sets and reads it; it
// counts what the program writes into it.
class PlainEdit final : public core::OutputEdit {
public:
    std::string Text() const override { return text; }
    void SetText(const std::string& newText) override
    {
        text = newText;
        ++writes;
    }

    std::string text;
    int writes = 0;
};

}  // namespace rennox::testing
