/*
 * Compares two records by one column, with the sign turned to suit the current sort direction.
 */
#include "core/Sorting.h"

#include "platform/TextCompare.h"

namespace rennox::core {

int CompareItems(const TFileInfo& first, const TFileInfo& second, int column)
{
    int result = 0;
    switch (column) {
    case 0:
        result = platform::CompareIgnoringCase(first.FileName, second.FileName);
        break;
    case 1:
        // Unlike a subtraction narrowed to int, this cannot overflow: sizes 5 and 9 give 0 - 1 =
        // -1.
        result = (first.FileSize > second.FileSize) - (first.FileSize < second.FileSize);
        break;
    case 2:
        result = first.FileDate > second.FileDate ? 1 : (first.FileDate == second.FileDate ? 0 : -1);
        break;
    default:
        break;
    }
    // Zero stays zero in either direction, so equal records remain equal.
    return result * SortOrder;
}

}  // namespace rennox::core
