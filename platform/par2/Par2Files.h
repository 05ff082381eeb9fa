#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/par2/Par2Packets.h"

namespace rennox::platform {

// The packets of the PAR 2.0 files of `folder`: its regular files (or
// links to them) whose names end in `.par2`, any case, in name order, at
// most `mostFiles` of them and `mostBytes` read from them together, each
// scanned as ScanPar2Packets does, so a recovery volume's data is not read.
// A FIFO or device so named is never waited on nor read. `incomplete` is
// set where a file could not be read, or was left out or cut short by the
// bounds.
Par2Packets ReadPar2FilesIn(const std::string& folder, std::size_t mostFiles, std::uint64_t mostBytes);

}  // namespace rennox::platform
