#pragma once

#include <cstddef>
#include <vector>

#include "core/list/TFileInfo.h"

namespace rennox::core {

// The order a sort by `column` in `direction` (+1 ascending, -1
// descending) gives the records, as their indices. Column 0 compares the
// full paths by the locale with letter case ignored, column 1 the sizes,
// column 2 the times; any other column finds everything equal. Records that
// compare equal keep their order.
std::vector<std::size_t> SortedOrder(const std::vector<const TFileInfo*>& records, int column, int direction);

}  // namespace rennox::core
