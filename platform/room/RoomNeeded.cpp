#include "platform/room/RoomNeeded.h"

#include <algorithm>

#include "platform/files/SizeSum.h"

namespace rennox::platform {
namespace {

bool MayBeMovedIn(const std::vector<RowForRoom>& rows, const RoomTerms& terms)
{
    return terms.deleting && !rows.empty() && rows.front().outputMount && rows.front().lastRowOfFile;
}

}  // namespace

std::int64_t MayStayUnwritten(const std::vector<RowForRoom>& rows, const RoomTerms& terms)
{
    return MayBeMovedIn(rows, terms) ? rows.front().size : 0;
}

std::int64_t LeastRoomNeeded(const std::vector<RowForRoom>& rows, const RoomTerms& terms)
{
    std::int64_t taken = 0;
    std::int64_t most = 0;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        const RowForRoom& one = rows[row];
        const bool moved = row == 0 && MayBeMovedIn(rows, terms);
        const bool cloned = one.outputFilesystem && terms.sharing;
        if (moved || cloned)
            continue;
        // The source itself is still there when the last of its bytes is
        // written; what a clone or the renamed source gave back is nothing.
        taken = AddSizes(taken, one.size);
        most = std::max(most, taken);
        if (terms.deleting && one.outputFilesystem && one.lastRowOfFile)
            taken -= one.size;
    }
    return most;
}

}  // namespace rennox::platform
