#pragma once

#include <optional>
#include <string>
#include <vector>

namespace rennox::core {

// When the rows' file names are one name around one number ("x.001",
// "x.002", "IMG_9.jpg"), the line naming the first place, top to bottom,
// where the numbers are not a run upward by one: a number missing before a
// row, or a row not after the one above it. A split file's run (see
// FindPartRun) must also start at 0 or 1. Nothing for a single row, for
// names that share no such number, and for a run in order.
std::optional<std::string> OrderProblem(const std::vector<std::string>& paths);

// When the rows hold parts of two or more split files ("movie.mkv.001" and
// "other.avi.001"), which no join makes one file of: the lines naming each
// by its whole's name with the number of its rows, in the order first met.
// Nothing while the parts are of one file, whatever else the rows hold.
std::optional<std::string> MixedSplitFiles(const std::vector<std::string>& paths);

}  // namespace rennox::core
