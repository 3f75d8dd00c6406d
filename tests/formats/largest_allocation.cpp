/*
 * Replaces the unaligned forms of the global operator new and delete, so each request to them is
 * noted before malloc serves it. The record is one atomic maximum shared by all threads, which a
 * test resets before the work it measures and reads afterwards.
 */
#include "tests/formats/largest_allocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> largest{0};

void note(std::size_t size)
{
    std::size_t seen = largest.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends once this size is stored or another thread
    // has recorded one at least as large.
    while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}

} // namespace

namespace moravel::test {

void resetLargestAllocation() { largest.store(0); }
std::size_t largestAllocation() { return largest.load(); }

} // namespace moravel::test

void *operator new(std::size_t size)
{
    note(size);
    // malloc(0) may return null, which would look like exhausted memory.
    if (void *p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void *operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
// The forms that return null instead of throwing (std::stable_sort's buffer
// takes one) must come from the same place as the deletes above.
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    note(size);
    return std::malloc(size == 0 ? 1 : size);
}
void *operator new[](std::size_t size, const std::nothrow_t &tag) noexcept { return ::operator new(size, tag); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }
