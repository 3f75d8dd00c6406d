#pragma once

#include <cstdint>

namespace moravel {

// The arithmetic events that end a run. Underflow and inexact results pass.
enum class FpFault : std::uint8_t { None, ZeroDivide, InvalidOp, Overflow };

// The message a user sees for a fault, e.g. "Floating point division by zero".
const char *fpFaultMessage(FpFault fault);

} // namespace moravel
