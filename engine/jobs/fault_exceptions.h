#pragma once

// The arithmetic faults of the core as the exceptions that end a handler and
// reach the default error display.

#include "engine/core/fp_fault.h"
#include "platform/exceptions.h"

namespace moravel {

// Throws the exception class that belongs to an arithmetic fault; does nothing for None.
inline void throwIfFault(FpFault fault)
{
    switch (fault) {
    case FpFault::None: return;
    case FpFault::ZeroDivide: throw EZeroDivide();
    case FpFault::InvalidOp: throw EInvalidOp();
    case FpFault::Overflow: throw EOverflow();
    }
}

} // namespace moravel
