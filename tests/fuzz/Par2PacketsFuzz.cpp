#include <cstddef>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/par2/Par2Packets.h"
#include "platform/par2/Par2Sets.h"

// The input is a PAR 2.0 file's bytes, scanned through a descriptor as a
// real file is, then sorted into sets.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace rennox::platform;
    static const int fd = ::memfd_create("x.par2", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        __builtin_trap();

    constexpr std::uint64_t kBudget = std::uint64_t(1) << 30;
    std::uint64_t budget = kBudget;
    Par2Packets packets;
    ScanPar2Packets(fd, "x.par2", budget, packets);
    // Reads stay within the file's share however the packets lie.
    if (budget > kBudget || kBudget - budget > 2 * std::uint64_t(size) + (std::uint64_t(16) << 20))
        __builtin_trap();
    for (const Par2RecoverySliceNote& note : packets.recoverySlices)
        if (note.length < 68 || note.offset > size || note.length > size - note.offset)
            __builtin_trap();

    const Par2Sets sets = GroupPar2Sets(packets);
    for (const Par2Set& set : sets.usable) {
        if (set.sliceSize == 0 || set.sliceSize % 4 != 0 || set.recoveryExponents.size() != set.recoverySlices.size())
            __builtin_trap();
        for (const Par2DescribedFile& file : set.files) {
            if (file.recoverable
                && file.slices.size() != file.length / set.sliceSize + (file.length % set.sliceSize != 0 ? 1 : 0))
                __builtin_trap();
            // A plain name is one, whatever the packet held.
            if (Par2PlainName(file.name)
                && (file.name.find('/') != std::string::npos || file.name == ".." || file.name.empty()))
                __builtin_trap();
        }
    }
    return 0;
}
