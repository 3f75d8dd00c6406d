// The checked call that the kernel checker runs the assembly rounds
// through must catch each thing a callee can break, and pass one that keeps
// everything: a tiny assembly fixture for each (call_fixtures.S), called the
// way the checker calls the rounds.

#include "core/x87_control.h"
#include "tests/rows/checked_call.h"

#include <gtest/gtest.h>

#include <cpuid.h>

// Declared as rounds, since they are called as the checker calls rounds.
extern "C" {
int moravel_fixture_keeps_everything(const moravel::KernelJob *, moravel::KernelLanes *, moravel::KernelProgress *);
int moravel_fixture_clobbers_rbx(const moravel::KernelJob *, moravel::KernelLanes *, moravel::KernelProgress *);
int moravel_fixture_clobbers_rbp(const moravel::KernelJob *, moravel::KernelLanes *, moravel::KernelProgress *);
int moravel_fixture_clobbers_r12(const moravel::KernelJob *, moravel::KernelLanes *, moravel::KernelProgress *);
int moravel_fixture_clobbers_r13(const moravel::KernelJob *, moravel::KernelLanes *, moravel::KernelProgress *);
int moravel_fixture_clobbers_r14(const moravel::KernelJob *, moravel::KernelLanes *, moravel::KernelProgress *);
int moravel_fixture_clobbers_r15(const moravel::KernelJob *, moravel::KernelLanes *, moravel::KernelProgress *);
int moravel_fixture_changes_x87_control(const moravel::KernelJob *, moravel::KernelLanes *, moravel::KernelProgress *);
int moravel_fixture_changes_mxcsr(const moravel::KernelJob *, moravel::KernelLanes *, moravel::KernelProgress *);
int moravel_fixture_raises_sse_flags(const moravel::KernelJob *, moravel::KernelLanes *, moravel::KernelProgress *);
int moravel_fixture_leaves_x87_value(const moravel::KernelJob *, moravel::KernelLanes *, moravel::KernelProgress *);
int moravel_fixture_sets_direction_flag(const moravel::KernelJob *, moravel::KernelLanes *, moravel::KernelProgress *);
int moravel_fixture_leaves_upper_ymm(const moravel::KernelJob *, moravel::KernelLanes *, moravel::KernelProgress *);
}

namespace moravel::test {
namespace {

bool cpuTellsUpperYmm()
{
    unsigned a, b, c, d;
    return __get_cpuid_count(0x0D, 1, &a, &b, &c, &d) && (a & (1u << 2)) && __builtin_cpu_supports("avx");
}

TEST(CheckedCall, CatchesEachBrokenPromise)
{
    const struct {
        const char *name;
        KernelRounds fixture;
        unsigned faults;
    } cases[] = {
        {"keeps everything", moravel_fixture_keeps_everything, 0},
        {"rbx", moravel_fixture_clobbers_rbx, kCallClobbersRbx},
        {"rbp", moravel_fixture_clobbers_rbp, kCallClobbersRbp},
        {"r12", moravel_fixture_clobbers_r12, kCallClobbersR12},
        {"r13", moravel_fixture_clobbers_r13, kCallClobbersR13},
        {"r14", moravel_fixture_clobbers_r14, kCallClobbersR14},
        {"r15", moravel_fixture_clobbers_r15, kCallClobbersR15},
        {"x87 control word", moravel_fixture_changes_x87_control, kCallChangesX87Control},
        {"MXCSR control", moravel_fixture_changes_mxcsr, kCallChangesMxcsrControl},
        {"MXCSR flags only", moravel_fixture_raises_sse_flags, 0},
        {"x87 stack", moravel_fixture_leaves_x87_value, kCallLeavesX87Stack},
        {"direction flag", moravel_fixture_sets_direction_flag, kCallLeavesDirectionFlag},
        {"upper ymm", moravel_fixture_leaves_upper_ymm, cpuTellsUpperYmm() ? kCallLeavesUpperYmm : 0u},
    };
    for (const auto &c : cases) {
        const std::uint16_t control = x87::controlWord();
        const std::uint32_t mxcsr = x87::mxcsr() & ~x87::kMxcsrFlags;
        // As the kernel checker calls the rounds: through checkedRounds.
        takeCallsChecked();
        const int result = checkedRounds(c.fixture, nullptr, nullptr, nullptr);
        const CallsChecked checked = takeCallsChecked();
        EXPECT_EQ(result, 0) << c.name;
        EXPECT_EQ(checked.calls, 1) << c.name;
        EXPECT_EQ(checked.faults, c.faults)
            << c.name << ": found " << callFaultText(checked.faults) << ", expected " << callFaultText(c.faults);
        // The call gives the caller its modes back.
        EXPECT_EQ(x87::controlWord(), control) << c.name;
        EXPECT_EQ(x87::mxcsr() & ~x87::kMxcsrFlags, mxcsr) << c.name;
    }
}

// The x87 stack the fixture left is emptied: the caller's long double
// arithmetic goes on with all eight registers.
TEST(CheckedCall, GivesBackAnEmptyStack)
{
    for (int k = 0; k < 9; ++k) {
        int result = -1;
        checkedCall(reinterpret_cast<const void *>(moravel_fixture_leaves_x87_value), nullptr, nullptr, nullptr,
                    result);
    }
    volatile long double a = 1.5L;
    volatile long double b = 2.25L;
    EXPECT_EQ(a * b + a, 4.875L);
}

} // namespace
} // namespace moravel::test
