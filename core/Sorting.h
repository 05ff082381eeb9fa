#pragma once

#include <cstddef>
#include <vector>

#include "core/TFileInfo.h"

namespace rennox::core {

// Direction of the next column sort, +1 ascending or -1 descending. One for
// the whole program: every column click flips it, whichever column it was.
inline int SortOrder = 1;

// The order a sort by `column` in the direction of SortOrder gives the
// records, as their indices. Column 0 compares the full paths by the locale
// with letter case ignored, column 1 the sizes, column 2 the times; any
// other column finds everything equal. Records that compare equal keep
// their order.
std::vector<std::size_t> SortedOrder(const std::vector<const TFileInfo*>& records, int column);

}  // namespace rennox::core
