#include "core/RoomRefusal.h"

#include "core/JoinMessages.h"

namespace rennox::core {

std::string RoomRefusal(const platform::OutputRoom& room)
{
    switch (room.verdict) {
    case platform::OutputRoom::Verdict::Fits:
        break;
    case platform::OutputRoom::Verdict::TooLarge:
        return std::string(kTooLarge) + "\n" + std::to_string(room.size) + " バイト";
    case platform::OutputRoom::Verdict::NoRoom:
        return std::string(kNoRoom) + "\n必要な容量 " + std::to_string(room.needed) + " バイト\n空き容量 "
               + std::to_string(room.free) + " バイト";
    }
    return {};
}

}  // namespace rennox::core
