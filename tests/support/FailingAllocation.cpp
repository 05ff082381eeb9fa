/*
 * Replaces the global operator new and delete over malloc and free, so that one chosen allocation
 * fails. The test's thread sets a countdown, other threads' allocations lower it, and the one that
 * takes it to zero gets null, which the throwing forms turn into std::bad_alloc.
 */
#include "tests/support/FailingAllocation.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace rennox::testing {
namespace {

std::atomic<std::uint64_t> countdown{0};
std::atomic<bool> failed{false};
// The thread that chose the failure: what it allocates never counts.
std::atomic<std::thread::id> spared{};

void* Allocate(std::size_t size)
{
    if (countdown.load(std::memory_order_relaxed) != 0 && std::this_thread::get_id() != spared.load()) {
        std::uint64_t left = countdown.load();
        // A failed exchange reloads `left`, so racing threads each take a different number: with
        // `nth` 3, they take 3, 2 and 1, and only the taker of 1 fails.
        while (left != 0 && !countdown.compare_exchange_weak(left, left - 1)) {
        }
        if (left == 1) {
            failed = true;
            return nullptr;
        }
    }
    // malloc(0) may return null, which the callers would take for a failed allocation.
    return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

void FailOffThreadAllocation(std::uint64_t nth)
{
    spared = std::this_thread::get_id();
    failed = false;
    // Set last, because a nonzero count is what arms the failure.
    countdown = nth;
}

bool OffThreadAllocationFailed() { return failed; }

}  // namespace rennox::testing

// Replaced together, so that the sanitizers see every block freed as it was
// made.
void* operator new(std::size_t size)
{
    if (void* block = rennox::testing::Allocate(size))
        return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
// The nothrow forms count too, but report the chosen failure as null.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return rennox::testing::Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return rennox::testing::Allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
