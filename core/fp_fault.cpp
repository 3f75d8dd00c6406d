/*
 * Turns a fault code into static text that callers must not free.
 */
#include "core/fp_fault.h"

namespace moravel {

const char *fpFaultMessage(FpFault fault)
{
    switch (fault) {
    case FpFault::ZeroDivide:
        return "Floating point division by zero";
    case FpFault::InvalidOp:
        return "Invalid floating point operation";
    case FpFault::Overflow:
        return "Floating point overflow";
    case FpFault::None:
        break;
    }
    // None and out-of-range values yield an empty string, never null.
    return "";
}

} // namespace moravel
