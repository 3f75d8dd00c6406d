#pragma once

// The error classes whose messages the default error display shows. Plain C++.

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

} // namespace moravel
