#pragma once

// The floating-point modes every computation of a run needs, set for the
// duration of a scope and given back afterwards:
//
//   x87: precision 64 bits, round to nearest, every exception masked. The
//        precision field rounds each extended result; at 53 or 24 bits, or
//        with another rounding direction, pictures change.
//   SSE: round to nearest, every exception masked, flush-to-zero and
//        denormals-are-zero off, for any double arithmetic done there.
//
// A caller (a library user, a plugin host, a test) may have changed either;
// threads start with their creator's. So each thread that computes opens
// an ArithmeticModeScope around its work. Only the control bits are set and
// restored: the sticky status flags belong to the work, not to the scope.
//
// The scope's asm statements clobber memory, so work in functions called
// inside the scope cannot move across them. Inline arithmetic on locals can:
// pass its result through settled() before the scope ends.

#include "core/arithmetic_contract.h"

#include <cstdint>

namespace moravel::x87 {

// Precision control 11 (64 bits), rounding control 00 (nearest), the six
// exception masks set; bit 6 is reserved and reads as 1.
constexpr std::uint16_t kRunControlWord = 0x037F;
// The control bits of the x87 control word (the rest is reserved).
constexpr std::uint16_t kControlMask = 0x1F3F;

// Rounding control 00 (nearest), the six exception masks set, FTZ (bit 15)
// and DAZ (bit 6) clear. The low six bits are the status flags.
constexpr std::uint32_t kRunMxcsr = 0x1F80;
constexpr std::uint32_t kMxcsrFlags = 0x003F;

inline std::uint16_t controlWord()
{
    std::uint16_t word;
    asm volatile("fnstcw %0" : "=m"(word)::"memory");
    return word;
}

inline void setControlWord(std::uint16_t word) { asm volatile("fldcw %0" ::"m"(word) : "memory"); }

inline std::uint32_t mxcsr()
{
    std::uint32_t word;
    asm volatile("stmxcsr %0" : "=m"(word)::"memory");
    return word;
}

inline void setMxcsr(std::uint32_t word) { asm volatile("ldmxcsr %0" ::"m"(word) : "memory"); }

// The value, stored to memory here: the work that formed it is done by now.
template <typename T>
inline T settled(T value)
{
    asm volatile("" : "+m"(value)::"memory");
    return value;
}

// Sets the run's modes when they differ from the thread's, and puts the
// thread's own back at the end of the scope. Loading a control word stalls
// the unit, so it is done only when needed.
class ArithmeticModeScope {
public:
    ArithmeticModeScope() : m_savedControl(controlWord()), m_savedMxcsr(mxcsr())
    {
        if ((m_savedControl & kControlMask) != (kRunControlWord & kControlMask))
            setControlWord(kRunControlWord);
        if ((m_savedMxcsr & ~kMxcsrFlags) != kRunMxcsr)
            setMxcsr(kRunMxcsr | (m_savedMxcsr & kMxcsrFlags));
    }

    ~ArithmeticModeScope()
    {
        if ((m_savedControl & kControlMask) != (kRunControlWord & kControlMask))
            setControlWord(m_savedControl);
        if ((m_savedMxcsr & ~kMxcsrFlags) != kRunMxcsr)
            setMxcsr((m_savedMxcsr & ~kMxcsrFlags) | (mxcsr() & kMxcsrFlags));
    }

    ArithmeticModeScope(const ArithmeticModeScope &) = delete;
    ArithmeticModeScope &operator=(const ArithmeticModeScope &) = delete;

private:
    std::uint16_t m_savedControl;
    std::uint32_t m_savedMxcsr;
};

} // namespace moravel::x87
