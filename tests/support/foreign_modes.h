#pragma once

// A caller's floating-point modes other than the run's: the thread's x87
// control word and MXCSR set for the life of the object, then put back.
// Whatever computes a run must give the same results under every one of
// them and leave them as they were.

#include "core/x87_control.h"

#include <cstdint>
#include <ostream>

namespace moravel::test {

struct ForeignModes {
    const char *name;
    std::uint16_t controlWord;
    std::uint32_t mxcsr;
};

inline std::ostream &operator<<(std::ostream &out, const ForeignModes &modes) { return out << modes.name; }

// 0x027F: 53-bit precision; 0x007F: 24-bit; 0x0B7F: round up; 0x077F: round
// down; 0x0F7F: toward zero. MXCSR 0x9FC0: flush-to-zero and denormals-are-
// zero; 0x5F80: round up.
inline constexpr ForeignModes kForeignModes[] = {
    {"Precision53", 0x027F, 0x1F80},
    {"Precision24", 0x007F, 0x1F80},
    {"RoundUp", 0x0B7F, 0x5F80},
    {"RoundDown", 0x077F, 0x1F80},
    {"RoundTowardZero", 0x0F7F, 0x1F80},
    {"FlushToZero", 0x037F, 0x9FC0},
};

class ForeignModeScope {
public:
    explicit ForeignModeScope(const ForeignModes &modes) : m_savedControl(x87::controlWord()), m_savedMxcsr(x87::mxcsr())
    {
        x87::setControlWord(modes.controlWord);
        x87::setMxcsr(modes.mxcsr);
    }
    ~ForeignModeScope()
    {
        x87::setControlWord(m_savedControl);
        x87::setMxcsr(m_savedMxcsr);
    }
    ForeignModeScope(const ForeignModeScope &) = delete;
    ForeignModeScope &operator=(const ForeignModeScope &) = delete;

private:
    std::uint16_t m_savedControl;
    std::uint32_t m_savedMxcsr;
};

// The control bits of the thread's modes, without the sticky flags.
inline std::uint32_t mxcsrControl() { return x87::mxcsr() & ~x87::kMxcsrFlags; }
inline std::uint16_t controlWordBits() { return x87::controlWord() & x87::kControlMask; }

} // namespace moravel::test
