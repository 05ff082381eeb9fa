#pragma once

#include <string>

#include "platform/room/OutputRoom.h"

namespace rennox::core {

// The message that ends a join before its first byte, each size as
// ByteCountText writes it; empty when the output's filesystem may take the
// join.
std::string RoomRefusal(const platform::OutputRoom& room);

// The question before a join that fits only where the user may not be
// allowed to write, naming both figures; empty for any other join.
std::string RoomQuestion(const platform::OutputRoom& room);

}  // namespace rennox::core
