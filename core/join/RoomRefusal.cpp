/*
 * Turns the verdict on an output's room into user text, without measuring anything itself.
 * RoomRefusal and RoomQuestion split the verdicts between them, so at most one returns text for a
 * given room: ReserveOnly yields a question, Fits yields neither, and the other three yield a
 * refusal.
 */
#include "core/join/RoomRefusal.h"

#include "core/messages/ByteCountText.h"
#include "core/messages/Texts.h"
#include "platform/files/SizeSum.h"

namespace rennox::core {

namespace {

// A size that reached the largest a file can have is at least that.
std::string BytesText(std::int64_t size) { return ByteCountText(size, size == platform::kLargestSize); }

}  // namespace

std::string RoomRefusal(const platform::OutputRoom& room)
{
    switch (room.verdict) {
    case platform::OutputRoom::Verdict::Fits:
    // ReserveOnly gives an empty refusal too, so an empty result alone does not mean there is
    // ordinary room; RoomQuestion tells the two apart.
    case platform::OutputRoom::Verdict::ReserveOnly:
        break;
    case platform::OutputRoom::Verdict::TooLarge:
        return std::string(kTooLarge) + "\n" + BytesText(room.size);
    case platform::OutputRoom::Verdict::OverSizeLimit:
        return std::string(kOverSizeLimit) + "\n" + BytesText(room.size) + "\n" + kSizeLimitLabel
               + ByteCountText(room.limit);
    case platform::OutputRoom::Verdict::NoRoom:
        return std::string(kNoRoom) + "\n" + kRoomNeededLabel + ByteCountText(room.needed) + "\n" + kRoomFreeLabel
               + ByteCountText(room.free);
    }
    return {};
}

std::string RoomQuestion(const platform::OutputRoom& room)
{
    if (room.verdict != platform::OutputRoom::Verdict::ReserveOnly)
        return {};
    return std::string(kReserveOnly) + "\n" + kRoomNeededLabel + ByteCountText(room.needed) + "\n" + kRoomFreeLabel
           + ByteCountText(room.free) + "\n" + kRoomWithReserveLabel + ByteCountText(room.withReserve) + "\n"
           + kReserveRisk + "\n" + kJoinAnyway;
}

}  // namespace rennox::core
