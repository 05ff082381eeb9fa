#pragma once

// Every benchmark answers --help with how to run it, and refuses an option it
// does not know rather than taking it for a folder to fill with test files.

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace rennox::bench {

// The usage: its first line "usage: <program> <arguments>", then what the
// benchmark measures and its defaults.
class BenchUsage final {
public:
    explicit BenchUsage(const char* text) : text_(text) {}

    // Before anything is made or measured, so that --help needs neither a
    // screen nor room for test files.
    void AnswerHelp(int argc, char** argv) const
    {
        for (int i = 1; i < argc; ++i) {
            const std::string_view argument = argv[i];
            if (argument == "--help" || argument == "-h") {
                std::fputs(text_, stdout);
                std::exit(0);
            }
        }
    }

    // An argument that is no option of the benchmark: anything but a folder
    // or a number starting with "-".
    void RefuseIfOption(std::string_view argument) const
    {
        if (argument.starts_with('-')) {
            std::fprintf(stderr, "unknown option %.*s\n%s", int(argument.size()), argument.data(), text_);
            std::exit(2);
        }
    }

private:
    const char* text_;
};

}  // namespace rennox::bench
