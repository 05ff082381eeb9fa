#include "platform/par2/Par2Field.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// gf-complete's header declares its C functions without C linkage.
extern "C" {
#include <gf_complete.h>
}

namespace rennox::platform {
namespace {

constexpr std::uint64_t kGenerator = 0x1100B;

#if defined(__x86_64__)
__attribute__((target("avx"))) void ZeroUpperHalves() { _mm256_zeroupper(); }
#endif

// gf-complete's region code is SSE without the VEX prefix. Where code run
// before on the thread left the upper halves of the vector registers in use
// (ISA-L's CRC-32 does, and a thread starts with its parent's registers),
// each of those instructions waits on them and the multiply runs at a third
// of its speed; clearing them first costs next to nothing.
void ClearUpperVectorHalves()
{
#if defined(__x86_64__)
    static const bool hasAvx = __builtin_cpu_supports("avx");
    if (hasAvx)
        ZeroUpperHalves();
#endif
}

}  // namespace

struct Par2Field::State {
    gf_t field{};
};

Par2Field::Par2Field() : state_(std::make_unique<State>())
{
    // Split tables of 16 by 4 bits take the SIMD path for regions; where
    // they cannot be had, gf-complete's own choice for the width serves.
    if (gf_init_hard(&state_->field, 16, GF_MULT_SPLIT_TABLE, GF_REGION_DEFAULT, GF_DIVIDE_DEFAULT, kGenerator, 16, 4,
                     nullptr, nullptr)
            == 0
        && gf_init_hard(&state_->field, 16, GF_MULT_DEFAULT, GF_REGION_DEFAULT, GF_DIVIDE_DEFAULT, kGenerator, 0, 0,
                        nullptr, nullptr)
               == 0)
        throw std::runtime_error("gf-complete cannot set up GF(2^16) here");
}

Par2Field::~Par2Field() { gf_free(&state_->field, 1); }

std::uint16_t Par2Field::Multiply(std::uint16_t a, std::uint16_t b) const
{
    return std::uint16_t(state_->field.multiply.w32(&state_->field, a, b));
}

std::uint16_t Par2Field::Inverse(std::uint16_t a) const
{
    return std::uint16_t(state_->field.inverse.w32(&state_->field, a));
}

std::uint16_t Par2Field::Power(std::uint16_t base, std::uint32_t exponent) const
{
    std::uint16_t result = 1;
    for (std::uint16_t square = base; exponent != 0; exponent >>= 1, square = Multiply(square, square)) {
        if (exponent & 1)
            result = Multiply(result, square);
    }
    return result;
}

void Par2Field::MultiplyAdd(const void* from, void* to, std::uint16_t factor, std::size_t bytes) const
{
    // gf-complete counts a region's bytes in an int.
    constexpr std::size_t kMostAtOnce = std::size_t(INT_MAX) & ~std::size_t(63);
    const auto* source = static_cast<const unsigned char*>(from);
    auto* target = static_cast<unsigned char*>(to);
    ClearUpperVectorHalves();
    for (std::size_t done = 0; done < bytes;) {
        const std::size_t piece = std::min(bytes - done, kMostAtOnce);
        state_->field.multiply_region.w32(&state_->field, const_cast<unsigned char*>(source + done), target + done,
                                          factor, int(piece), 1);
        done += piece;
    }
}

std::vector<std::uint16_t> Par2InputConstants(const Par2Field& field, std::size_t count)
{
    std::vector<std::uint16_t> constants;
    constants.reserve(std::min(count, kPar2MostInputSlices));
    std::uint16_t power = 1;
    for (std::uint32_t n = 1; constants.size() < count && n < 65535; ++n) {
        power = field.Multiply(power, 2);
        if (n % 3 != 0 && n % 5 != 0 && n % 17 != 0 && n % 257 != 0)
            constants.push_back(power);
    }
    return constants;
}

}  // namespace rennox::platform
