#pragma once

// Extended-precision arithmetic in two flavours with the same interface, so a
// formula is written once and means the same operations in the same order:
//
//   PlainArith    the bare x87 operations, for the hot loops;
//   CheckedArith  the same operations, each one examined for the events that
//                 end a run (invalid operation, division by zero, overflow),
//                 keeping the first one, as an x87 with those exceptions
//                 unmasked would report it.
//
// Both lift doubles and integers into long double exactly, form every result
// in extended precision and round to double only in store(). Quiet NaNs are
// propagated without an event, as the hardware does; no input here is ever a
// signalling NaN (numbers come from text or from earlier arithmetic).

#include "fp_fault.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

static_assert(LDBL_MANT_DIG == 64, "Moravel needs the 80-bit extended format for long double");

namespace moravel {

using Extended = long double;

struct PlainArith {
    static constexpr bool kChecked = false;

    static Extended lift(double v) { return v; }
    static Extended lift(std::int32_t v) { return v; }
    static double store(Extended v) { return static_cast<double>(v); }
    // The escape test; a NaN also ends the loop, and the caller then replays
    // the point with CheckedArith to learn what happened.
    static bool outside(Extended squaredModulus) { return !(squaredModulus < 2); }
    static constexpr bool failed() { return false; }
};

// Records the first arithmetic event of one computation.
class FaultTracker {
public:
    FpFault fault() const { return m_fault; }
    bool failed() const { return m_fault != FpFault::None; }

    Extended add(Extended a, Extended b) { return checkSumOrProduct(a + b, a, b); }
    Extended sub(Extended a, Extended b) { return checkSumOrProduct(a - b, a, b); }
    Extended mul(Extended a, Extended b) { return checkSumOrProduct(a * b, a, b); }

    Extended div(Extended a, Extended b)
    {
        const Extended r = a / b;
        if (std::isfinite(r))
            return r;
        if (std::isnan(r)) {
            if (!std::isnan(a) && !std::isnan(b))
                note(FpFault::InvalidOp);   // 0 / 0, inf / inf
        } else if (std::isfinite(a) && std::isfinite(b)) {
            note(b == 0 ? FpFault::ZeroDivide : FpFault::Overflow);
        }
        return r;
    }

    // Rounding to a 64-bit real: a finite value beyond its range overflows.
    double store(Extended v)
    {
        const double d = static_cast<double>(v);
        if (std::isinf(d) && std::isfinite(v))
            note(FpFault::Overflow);
        return d;
    }

    // a >= b, where a NaN on either side is an invalid operation.
    bool atLeast(Extended a, Extended b)
    {
        if (std::isnan(a) || std::isnan(b)) {
            note(FpFault::InvalidOp);
            return false;
        }
        return a >= b;
    }

    // Truncation toward zero to a 64-bit signed integer. A NaN or a value
    // whose truncation does not fit is an invalid operation and gives the
    // integer indefinite, as the hardware does.
    std::int64_t trunc(Extended v)
    {
        // -2^63 - 1 is exact in extended; everything strictly between it and
        // 2^63 truncates into range.
        constexpr Extended kBelowMin = -0x1.0000000000000002p63L;
        constexpr Extended kAboveMax = 0x1p63L;
        if (!(v > kBelowMin && v < kAboveMax)) {
            note(FpFault::InvalidOp);
            return INT64_MIN;
        }
        return static_cast<std::int64_t>(v);
    }

private:
    void note(FpFault fault)
    {
        if (m_fault == FpFault::None)
            m_fault = fault;
    }

    Extended checkSumOrProduct(Extended r, Extended a, Extended b)
    {
        if (std::isfinite(r))
            return r;
        if (std::isnan(r)) {
            if (!std::isnan(a) && !std::isnan(b))
                note(FpFault::InvalidOp);   // inf - inf, 0 * inf
        } else if (std::isfinite(a) && std::isfinite(b)) {
            note(FpFault::Overflow);
        }
        return r;
    }

    FpFault m_fault = FpFault::None;
};

// An extended value whose operators go through a FaultTracker, so that a
// formula written with ordinary operators is checked operation by operation.
struct Tracked {
    Extended v;
    FaultTracker *tracker;
};

inline Tracked operator+(Tracked a, Tracked b) { return {a.tracker->add(a.v, b.v), a.tracker}; }
inline Tracked operator-(Tracked a, Tracked b) { return {a.tracker->sub(a.v, b.v), a.tracker}; }
inline Tracked operator*(Tracked a, Tracked b) { return {a.tracker->mul(a.v, b.v), a.tracker}; }
inline Tracked operator/(Tracked a, Tracked b) { return {a.tracker->div(a.v, b.v), a.tracker}; }
inline Tracked operator+(Tracked a, double b) { return {a.tracker->add(a.v, b), a.tracker}; }
inline Tracked operator-(Tracked a, double b) { return {a.tracker->sub(a.v, b), a.tracker}; }

class CheckedArith {
public:
    static constexpr bool kChecked = true;

    Tracked lift(double v) { return {v, &m_tracker}; }
    Tracked lift(std::int32_t v) { return {static_cast<Extended>(v), &m_tracker}; }
    double store(Tracked v) { return m_tracker.store(v.v); }
    bool outside(Tracked squaredModulus) { return m_tracker.atLeast(squaredModulus.v, 2) || failed(); }
    std::int64_t trunc(Tracked v) { return m_tracker.trunc(v.v); }

    bool failed() const { return m_tracker.failed(); }
    FpFault fault() const { return m_tracker.fault(); }

private:
    FaultTracker m_tracker;
};

} // namespace moravel
