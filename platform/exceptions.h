#pragma once

// The error classes whose messages the default error display shows. Plain
// C++: the core's callers and the command-line renderer use them too.

#include "engine/core/fp_fault.h"

#include <new>
#include <stdexcept>
#include <string>

namespace moravel {

class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EZeroDivide : public Exception {
public:
    EZeroDivide() : Exception("Floating point division by zero") {}
};

class EInvalidOp : public Exception {
public:
    EInvalidOp() : Exception("Invalid floating point operation") {}
};

class EOverflow : public Exception {
public:
    EOverflow() : Exception("Floating point overflow") {}
};

class EOutOfResources : public Exception {
public:
    EOutOfResources() : Exception("Out of system resources") {}
};

// A file that cannot be created or written.
class EFCreateError : public Exception {
public:
    explicit EFCreateError(const std::string &fileName) : Exception("Cannot create file " + fileName) {}
};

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
