#pragma once

// Reading the sticky exception flags of the x87 unit, which does all of the
// renderer's extended arithmetic. The exceptions stay masked (the default),
// so an event only sets its flag and the arithmetic goes on with an infinity
// or a NaN; the caller clears the flags before a piece of work and reads them
// after it. fnclex and fnstsw are far cheaper than feclearexcept/fetestexcept.
//
// The compiler must not move floating-point work across these points. The
// values that the work reads (for a clear) or produces (for a read) are
// passed through the asm statement as memory operands, which pins the work
// on the right side of it and stores every double with its rounding first.

#include "core/arithmetic_contract.h"
#include "core/fp_fault.h"

namespace moravel::x87 {

constexpr unsigned kInvalid = 0x01;     // IE
constexpr unsigned kZeroDivide = 0x04;  // ZE
constexpr unsigned kOverflow = 0x08;    // OE
constexpr unsigned kFaults = kInvalid | kZeroDivide | kOverflow;

// Clearing the flags (fnclex) costs several times as much as reading them
// (fnstsw), and after a run without faults they are clear already: so the
// status is read first and cleared only when a fault flag is up.
#define MORAVEL_X87_START(...)                                                         \
    unsigned short status;                                                               \
    asm volatile("fnstsw %0\n\t"                                                       \
                 "testb $0x0D, %b0\n\t"                                                \
                 "jz 1f\n\t"                                                           \
                 "fnclex\n"                                                             \
                 "1:"                                                                    \
                 : "=a"(status), __VA_ARGS__::"memory", "cc");                           \
    static_cast<void>(status)

template <typename A>
inline void clearFlags(A &a) { MORAVEL_X87_START("+m"(a)); }

template <typename A, typename B>
inline void clearFlags(A &a, B &b) { MORAVEL_X87_START("+m"(a), "+m"(b)); }

template <typename A, typename B, typename C>
inline void clearFlags(A &a, B &b, C &c) { MORAVEL_X87_START("+m"(a), "+m"(b), "+m"(c)); }

template <typename A, typename B, typename C, typename D>
inline void clearFlags(A &a, B &b, C &c, D &d) { MORAVEL_X87_START("+m"(a), "+m"(b), "+m"(c), "+m"(d)); }

#undef MORAVEL_X87_START

// The fault flags (IE, ZE, OE) raised since clearFlags.
template <typename A>
inline unsigned faultFlags(A &a)
{
    unsigned short status;
    asm volatile("fnstsw %0" : "=a"(status), "+m"(a)::"memory");
    return status & kFaults;
}

template <typename A, typename B>
inline unsigned faultFlags(A &a, B &b)
{
    unsigned short status;
    asm volatile("fnstsw %0" : "=a"(status), "+m"(a), "+m"(b)::"memory");
    return status & kFaults;
}

template <typename A, typename B, typename C>
inline unsigned faultFlags(A &a, B &b, C &c)
{
    unsigned short status;
    asm volatile("fnstsw %0" : "=a"(status), "+m"(a), "+m"(b), "+m"(c)::"memory");
    return status & kFaults;
}

// Raises the invalid operation as the escape test's signalling compare does
// when it meets a NaN (fcomi raises it for a quiet NaN too).
inline void raiseInvalid()
{
    const long double nan = __builtin_nanl("");
    asm volatile("fcomi %%st(1), %%st" ::"t"(nan), "u"(nan) : "cc");
}

// True when at most one kind of fault is among the flags, so that it is the
// first one; with several, the order has to be found by checking each step.
constexpr bool isSingleFault(unsigned flags) { return (flags & (flags - 1)) == 0; }

// The fault named by a single flag (or none).
constexpr FpFault faultOf(unsigned flags)
{
    if (flags & kInvalid)
        return FpFault::InvalidOp;
    if (flags & kZeroDivide)
        return FpFault::ZeroDivide;
    if (flags & kOverflow)
        return FpFault::Overflow;
    return FpFault::None;
}

} // namespace moravel::x87
