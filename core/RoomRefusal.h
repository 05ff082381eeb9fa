#pragma once

#include <string>

#include "platform/OutputRoom.h"

namespace rennox::core {

// The message that ends a join before its first byte, each size as
// ByteCountText writes it; empty when the output's filesystem may take the
// join.
std::string RoomRefusal(const platform::OutputRoom& room);

}  // namespace rennox::core
