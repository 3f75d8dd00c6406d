#pragma once

// Calls into assembly that check what the callee must give back under the
// x86-64 System V ABI (checked_call.S): the callee-saved registers rbx,
// rbp, r12 - r15, loaded with random values before and compared after; the
// direction flag clear; the x87 stack empty; the x87 control word and the
// control bits of MXCSR unchanged; and (where the CPU tells) the upper
// halves of the ymm registers cleared, as vzeroupper leaves them, so that
// the SSE code after the call does not pay for a dirty AVX state.

#include "rows/row_kernels.h"

#include <string>

namespace moravel::test {

// What a call broke, as bits.
enum CallFault : unsigned {
    kCallClobbersRbx = 1u << 0,
    kCallClobbersRbp = 1u << 1,
    kCallClobbersR12 = 1u << 2,
    kCallClobbersR13 = 1u << 3,
    kCallClobbersR14 = 1u << 4,
    kCallClobbersR15 = 1u << 5,
    kCallChangesX87Control = 1u << 6,
    kCallChangesMxcsrControl = 1u << 7,
    kCallLeavesX87Stack = 1u << 8,
    kCallLeavesDirectionFlag = 1u << 9,
    kCallLeavesUpperYmm = 1u << 10,
};

std::string callFaultText(unsigned faults);

// function(a, b, c) through the checked call; its result goes to result.
unsigned checkedCall(const void *function, const void *a, void *b, void *c, int &result);

// A RoundsCall for KernelJob::callRounds: the rounds through the checked
// call, their faults gathered for takeCallFaults().
int checkedRounds(KernelRounds rounds, const KernelJob *job, KernelLanes *lanes, KernelProgress *progress);

struct CallsChecked {
    unsigned faults = 0;  // of all of them
    long calls = 0;
};

// What the checked rounds found since the last look, and a fresh start.
CallsChecked takeCallsChecked();

} // namespace moravel::test
