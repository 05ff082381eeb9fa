/*
 * Turns the verdict on the output's filesystem into the text that refuses a join: a heading, then
 * the byte counts behind the verdict.
 */
#include "core/RoomRefusal.h"

#include "core/Texts.h"
#include "platform/SizeSum.h"

namespace rennox::core {

namespace {

// A size that reached the largest a file can have is at least that.
std::string BytesText(std::int64_t size)
{
    return std::to_string(size) + (size == platform::kLargestSize ? " バイト以上" : " バイト");
}

}  // namespace

std::string RoomRefusal(const platform::OutputRoom& room)
{
    switch (room.verdict) {
    case platform::OutputRoom::Verdict::Fits:
        break;
    case platform::OutputRoom::Verdict::TooLarge:
        return std::string(kTooLarge) + "\n" + BytesText(room.size);
    case platform::OutputRoom::Verdict::OverSizeLimit:
        return std::string(kOverSizeLimit) + "\n" + BytesText(room.size) + "\n上限 " + std::to_string(room.limit)
               + " バイト";
    case platform::OutputRoom::Verdict::NoRoom:
        return std::string(kNoRoom) + "\n必要な容量 " + std::to_string(room.needed) + " バイト\n空き容量 "
               + std::to_string(room.free) + " バイト";
    }
    // Fits breaks out to here, as would a verdict with no case above, and the empty string lets
    // the join go ahead.
    return {};
}

}  // namespace rennox::core
