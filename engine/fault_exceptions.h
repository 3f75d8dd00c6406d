#pragma once

// The arithmetic faults of the core, and a lack of memory, as the exceptions that end a handler and
// reach the default error display.

#include "core/fp_fault.h"
#include "platform/exceptions.h"

#include <new>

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

// Runs job; a lack of memory anywhere in it reaches the caller as
// EOutOfResources, the error every other resource shortage raises.
template <class Job> decltype(auto) outOfMemoryAsResources(Job &&job)
{
    try {
        return job();
    } catch (const std::bad_alloc &) {
        throw EOutOfResources();
    }
}

} // namespace moravel
