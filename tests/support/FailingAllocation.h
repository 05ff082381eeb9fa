#pragma once

#include <cstdint>

// Allocations that fail on purpose, one at a time, for tests that walk a
// failed allocation through every point of some work: a test binary that
// includes FailingAllocation.cpp replaces the global operator new with one
// that counts.
namespace rennox::testing {

// The `nth` allocation from now on, counted over every thread but the one
// that calls this (the window's), throws std::bad_alloc; those before and
// after it are made as ever. 0 fails none.
void FailOffThreadAllocation(std::uint64_t nth);
// Whether the allocation chosen has failed since.
bool OffThreadAllocationFailed();

}  // namespace rennox::testing
