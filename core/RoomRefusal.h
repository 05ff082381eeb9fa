#pragma once

#include <string>

#include "platform/OutputRoom.h"

namespace rennox::core {

// The message that ends a join before its first byte, its sizes in plain
// decimal as the list shows sizes; empty when the output's filesystem may
// take the join.
std::string RoomRefusal(const platform::OutputRoom& room);

}  // namespace rennox::core
