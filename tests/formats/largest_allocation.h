#pragma once

// The largest single request to operator new since the last reset, for
// tests that bound what a piece of work allocates. The test binary that
// links largest_allocation.cpp replaces the global operator new with one
// that notes the request and passes it on to malloc.

#include <cstddef>

namespace moravel::test {

void resetLargestAllocation();
std::size_t largestAllocation();

} // namespace moravel::test
