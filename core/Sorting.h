#pragma once

#include "core/TFileInfo.h"

namespace rennox::core {

// Direction of the next column sort, +1 ascending or -1 descending. One for
// the whole program: every column click flips it, whichever column it was.
inline int SortOrder = 1;

// Column 0 compares the full paths by the locale with case ignored, column 1
// the sizes, column 2 the times; any other column finds everything equal.
// The result is multiplied by SortOrder.
int CompareItems(const TFileInfo& first, const TFileInfo& second, int column);

}  // namespace rennox::core
