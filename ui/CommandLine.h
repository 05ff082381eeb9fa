#pragma once

#include <string>
#include <vector>

namespace rennox::ui {

// Reads `rennox [OPTION…] [FILE…]` from the arguments that the application
// object left in argv, once it has taken out the toolkit's own. --help and
// --version are answered and an unknown option refused the way Qt's parser
// does for every Qt program: the process ends there. Otherwise the files
// come back in their order, made absolute, with the bytes they came with, so
// that a name that is not valid UTF-8 reaches the list unchanged.
std::vector<std::string> ReadCommandLine(int argc, const char* const* argv);

}  // namespace rennox::ui
