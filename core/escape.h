#pragma once

// The per-point numbers of the escape-time picture: the escape count of one
// sample point and its grey level. Every intermediate is formed in the x87
// extended format and every quantity that lives across operations is stored
// as a 64-bit real, so the results are the same on every run, bit for bit.

#include "core/arithmetic_contract.h"
#include "core/fp_fault.h"

#include <cstdint>

namespace moravel {

enum FractalKind : std::int32_t { kJulia = 0, kMandelbrot2 = 1, kMandelbrot3 = 2 };

constexpr bool isKnownKind(std::int32_t kind) { return kind >= kJulia && kind <= kMandelbrot3; }

struct EscapeResult {
    std::int32_t n = 0;          // steps the orbit stayed inside |z|^2 < 2
    FpFault fault = FpFault::None;
};

// Escape count of the point (x, y) for a known kind, with N = iterations.
// Julia starts at z = (x, y) with c = (cr, ci); the Mandelbrot kinds start at
// z = 0 with c = (x, y). This is the plain one-point-at-a-time loop.
EscapeResult escapeCount(std::int32_t kind, double x, double y, double cr, double ci,
                         std::int32_t iterations);

// Where the plain loop's orbit of the point ended, with the exceptions
// masked: the count, the z it stopped at (the z that failed the escape test,
// z0 for a Julia start outside, or the z of the N-th step) and whether its
// escape test met a NaN, which the compiler's quiet compare does not flag.
// escapeCount is this loop with the faults read from the x87 flags; the row
// kernels' table offers it as its first entry, the reference of the others.
struct PlainOrbit {
    std::int32_t n = 0;
    double zr = 0;
    double zi = 0;
    bool nanTested = false;
};

PlainOrbit plainOrbit(std::int32_t kind, double x, double y, double cr, double ci, std::int32_t iterations);

// The same count with the exception flags checked after every stored part of
// z, so that of several events the first one is the fault. Slow; escapeCount
// falls back to it when one point raises more than one kind of event.
EscapeResult escapeCountChecked(std::int32_t kind, double x, double y, double cr, double ci,
                                std::int32_t iterations);

struct GreyResult {
    std::uint8_t g = 0;
    FpFault fault = FpFault::None;
};

// g = lowest 8 bits of trunc((1 - n / N) * 255), each step in extended precision.
GreyResult greyLevel(std::int32_t n, std::int32_t iterations);

} // namespace moravel
