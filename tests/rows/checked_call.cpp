/*
 * Calls a function through an external routine that records registers and floating-point state
 * around the call, and reports as a bit mask what the function failed to preserve. checkedCall
 * fills a CheckedCall record with random register values, passes it to the routine and compares
 * what came back. checkedRounds does this for kernel rounds and adds each mask to one shared
 * tally, which takeCallsChecked hands over and clears. A single mutex guards the tally and the
 * random generator.
 */
#include "tests/rows/checked_call.h"

#include <cpuid.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>

namespace moravel::test {

// fxsave needs a 512-byte area aligned to 16 bytes, hence the alignment of the record and of both
// areas in it.
struct alignas(16) CheckedCall {
    std::uint64_t given[6];             // 0: rbx rbp r12 r13 r14 r15
    std::uint64_t returned[6];          // 48
    std::uint64_t flags;                // 96: rflags after the call
    std::uint64_t inUse;                // 104: xgetbv 1 after the call
    std::uint64_t readInUse;            // 112
    std::uint64_t scratch;              // 120
    alignas(16) std::uint8_t before[512]; // 128: fxsave before the call
    alignas(16) std::uint8_t after[512];  // 640: and after
};

static_assert(offsetof(CheckedCall, returned) == 48 && offsetof(CheckedCall, flags) == 96 &&
              offsetof(CheckedCall, inUse) == 104 && offsetof(CheckedCall, readInUse) == 112 &&
              offsetof(CheckedCall, before) == 128 && offsetof(CheckedCall, after) == 640);

} // namespace moravel::test

extern "C" int moravel_test_checked_call(const void *function, const void *a, void *b, void *c,
                                         moravel::test::CheckedCall *record);

namespace moravel::test {
namespace {

// The fxsave area: control word at 0, abridged tag word at 4 (a bit per
// register that holds a value), MXCSR at 24.
std::uint16_t controlWordOf(const std::uint8_t *area)
{
    std::uint16_t word;
    std::memcpy(&word, area, sizeof word);
    return word;
}
std::uint8_t tagsOf(const std::uint8_t *area) { return area[4]; }
std::uint32_t mxcsrOf(const std::uint8_t *area)
{
    std::uint32_t word;
    std::memcpy(&word, area + 24, sizeof word);
    return word;
}

// The six sticky exception flags, which ordinary arithmetic may raise: 0x1F80 before and 0x1FA0
// after both mask to 0x1F80, so that is no fault.
constexpr std::uint32_t kMxcsrStatus = 0x3F;
constexpr std::uint64_t kDirectionFlag = 1u << 10;
constexpr std::uint64_t kYmmInUse = 1u << 2;  // XINUSE: the upper halves of the ymm registers

// XGETBV with ECX = 1 (CPUID 0Dh, 1: EAX bit 2) and AVX, whose vzeroupper the call uses.
bool cpuReadsInUse()
{
    // A zero return leaves these four unset, so the bit in a is tested only after a successful
    // one.
    unsigned a, b, c, d;
    if (!__get_cpuid_count(0x0D, 1, &a, &b, &c, &d) || !(a & (1u << 2)))
        return false;
    return __builtin_cpu_supports("avx");
}

std::mutex gMutex;
std::mt19937_64 gRandom(0x6d6f726176656cULL);
CallsChecked gChecked;

} // namespace

std::string callFaultText(unsigned faults)
{
    static const char *const names[] = {"rbx",
                                        "rbp",
                                        "r12",
                                        "r13",
                                        "r14",
                                        "r15",
                                        "x87 control word changed",
                                        "MXCSR control bits changed",
                                        "x87 stack not empty",
                                        "direction flag set",
                                        "upper halves of ymm left in use (no vzeroupper)"};
    std::string text;
    // The index is the number of the fault's bit, so names must keep the order of the bits: 0x41
    // gives "rbx not restored, x87 control word changed".
    for (unsigned bit = 0; bit < std::size(names); ++bit) {
        if (faults & (1u << bit)) {
            if (!text.empty())
                text += ", ";
            text += bit < 6 ? std::string(names[bit]) + " not restored" : names[bit];
        }
    }
    return text.empty() ? "none" : text;
}

unsigned checkedCall(const void *function, const void *a, void *b, void *c, int &result)
{
    static const bool readInUse = cpuReadsInUse();
    CheckedCall record{};
    {
        // Held only for the draw, so that the calls themselves can run side by side.
        const std::lock_guard lock(gMutex);
        for (std::uint64_t &value : record.given)
            value = gRandom();
    }
    record.readInUse = readInUse;
    result = moravel_test_checked_call(function, a, b, c, &record);
    unsigned faults = 0;
    for (int r = 0; r < 6; ++r) {
        if (record.returned[r] != record.given[r])
            faults |= 1u << r;
    }
    if (controlWordOf(record.after) != controlWordOf(record.before))
        faults |= kCallChangesX87Control;
    if ((mxcsrOf(record.after) & ~kMxcsrStatus) != (mxcsrOf(record.before) & ~kMxcsrStatus))
        faults |= kCallChangesMxcsrControl;
    // Judged on the state after the call alone, while the control bits above are compared with
    // their values before it, so a caller's unusual modes are no fault.
    if (tagsOf(record.after) != 0)
        faults |= kCallLeavesX87Stack;
    if (record.flags & kDirectionFlag)
        faults |= kCallLeavesDirectionFlag;
    if (record.inUse & kYmmInUse)
        faults |= kCallLeavesUpperYmm;
    return faults;
}

int checkedRounds(KernelRounds rounds, const KernelJob *job, KernelLanes *lanes, KernelProgress *progress)
{
    int result = 0;
    const unsigned faults = checkedCall(reinterpret_cast<const void *>(rounds), job, lanes, progress, result);
    // Taken only after checkedCall, which locks the same non-recursive mutex itself: holding it
    // across the call would deadlock.
    const std::lock_guard lock(gMutex);
    gChecked.faults |= faults;
    ++gChecked.calls;
    return result;
}

CallsChecked takeCallsChecked()
{
    const std::lock_guard lock(gMutex);
    // Copied and cleared under one lock, so a call that finishes meanwhile is counted once, here
    // or in the next take.
    const CallsChecked checked = gChecked;
    gChecked = {};
    return checked;
}

} // namespace moravel::test
