#pragma once

#include <optional>
#include <string>
#include <vector>

namespace rennox::ui {

// What `rennox [OPTION…] [FILE…]` asks for.
struct CommandLine {
    // Set when the command line was answered on the terminal (--help,
    // --help-all, --version) or refused (an option nobody knows): the
    // process ends with this status and opens no window.
    std::optional<int> exitStatus;
    // Otherwise the files, in their order, made absolute, with the bytes
    // they came with, so that a name that is not valid UTF-8 reaches the
    // list unchanged.
    std::vector<std::string> files;
};

// Reads the command line as main got it, before anything connects to a
// display: over ssh or on a console there is none, and --help must answer
// there too. The toolkit's own options (-platform, -style…) are let through
// for the application object, which takes them out later. Needs an
// application object of any kind, for the translations of Qt's own texts.
CommandLine ReadCommandLine(int argc, const char* const* argv);

}  // namespace rennox::ui
