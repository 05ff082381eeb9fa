/*
 * Checks the text for a byte count: digits in groups of three, then from 1,024 bytes on the size
 * in a binary unit, with extra wording when the count is only a lower bound.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "core/messages/ByteCountText.h"

using rennox::core::ByteCountText;

namespace {

struct Count {
    std::int64_t bytes;
    bool atLeast;
    const char* shown;
};

// GoogleTest finds this by its name for failure messages; without it a Count would be printed as
// raw bytes.
void PrintTo(const Count& count, std::ostream* os) { *os << count.bytes << (count.atLeast ? " at least" : ""); }

class ByteCount : public ::testing::TestWithParam<Count> {};

TEST_P(ByteCount, IsGroupedWithTheSizeInTheUnitThatFits)
{
    EXPECT_EQ(ByteCountText(GetParam().bytes, GetParam().atLeast), GetParam().shown);
}

// One decimal at most, and none when it rounds to zero: 29,412,556 is just under 28.05 MiB and
// shows as 28, while 29,464,985 is just under 28.1 and shows as 28.1.
INSTANTIATE_TEST_SUITE_P(
    Message, ByteCount,
    ::testing::Values(
        Count{0, false, "0 バイト"}, Count{512, false, "512 バイト"}, Count{1023, false, "1,023 バイト"},
        Count{1024, false, "1,024 バイト (1 KiB)"}, Count{1100, false, "1,100 バイト (1.1 KiB)"},
        Count{1536, false, "1,536 バイト (1.5 KiB)"}, Count{9003, false, "9,003 バイト (8.8 KiB)"},
        // 1023.9990 KiB: rounded, a whole MiB, not "1,024 KiB".
        Count{1048575, false, "1,048,575 バイト (1 MiB)"}, Count{29360128, false, "29,360,128 バイト (28 MiB)"},
        Count{29412556, false, "29,412,556 バイト (28 MiB)"}, Count{29464985, false, "29,464,985 バイト (28.1 MiB)"},
        Count{1610612736, false, "1,610,612,736 バイト (1.5 GiB)"},
        Count{std::int64_t{1} << 40, false, "1,099,511,627,776 バイト (1 TiB)"},
        // No larger unit: a petabyte's worth stays in TiB.
        Count{std::int64_t{1} << 50, false, "1,125,899,906,842,624 バイト (1,024 TiB)"},
        Count{std::numeric_limits<std::int64_t>::max(), true, "9,223,372,036,854,775,807 バイト以上 (8,388,608 TiB)"}));

}  // namespace
