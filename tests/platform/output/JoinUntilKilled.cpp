// Begins a join of one source into an output, as a join copies its first
// source, and stops for good once the copy is under way, saying "copying"
// on standard output: there a test kills it, as a join dies mid-copy.
//
//   rennox_join_until_killed <source> <output>

#include <cstdint>
#include <unistd.h>

#include "platform/copy/FileCopy.h"
#include "platform/output/JoinOutput.h"
#include "platform/sources/JoinSource.h"

using namespace rennox::platform;

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const JoinSource source(argv[1]);
    JoinOutput output(argv[2]);
    output.OnGrowing([](std::int64_t length) {
        if (length <= 0)
            return;
        static constexpr char kCopying[] = "copying\n";
        if (::write(STDOUT_FILENO, kCopying, sizeof kCopying - 1) < 0)
            ::_exit(3);
        for (;;)
            ::pause();
    });
    // Trailed, the copy goes in steps, so the first is not the whole source.
    CopyProgress progress;
    return source.IsOpen() && output.Replace(source, &progress) && output.Commit(true) ? 0 : 1;
}
