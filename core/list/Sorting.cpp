#include "core/list/Sorting.h"

#include <algorithm>
#include <numeric>
#include <string_view>

#include "platform/text/TextCompare.h"

namespace rennox::core {

std::vector<std::size_t> SortedOrder(const std::vector<const TFileInfo*>& records, int column, int direction)
{
    // Each record gets a number that orders it by the column, so the sort
    // itself compares numbers only (paths turn into collation keys once).
    std::vector<double> keys(records.size());
    if (column == 0) {
        std::vector<std::string_view> names;
        names.reserve(records.size());
        for (const TFileInfo* record : records)
            names.push_back(record->FileName);
        const std::vector<std::size_t> ranks = platform::RanksIgnoringCase(names);
        std::copy(ranks.begin(), ranks.end(), keys.begin());
    } else if (column == 1 || column == 2) {
        for (std::size_t i = 0; i < records.size(); ++i)
            keys[i] = column == 1 ? double(records[i]->FileSize) : records[i]->FileDate;
    }

    std::vector<std::size_t> order(records.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return direction > 0 ? keys[a] < keys[b] : keys[a] > keys[b];
    });
    return order;
}

}  // namespace rennox::core
