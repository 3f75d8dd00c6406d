#pragma once

// What the exact arithmetic of the renderer rests on, refused at compile time
// when it does not hold: the x87 unit of an x86-64 processor, long double as
// its 80-bit extended format, and no fast-math (which lets the compiler
// reorder, contract and drop operations, and assume that no NaN or infinity
// occurs, so faults go unseen). The build (cmake/ExactArithmetic.cmake) also
// refuses these and the compiler modes that no macro shows.

#if !defined(__x86_64__)
#error "Moravel computes with the x87 unit of an x86-64 processor; this target is not x86-64"
#endif

#include <cfloat>

#if defined(__FAST_MATH__) || (defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__)
#error "Moravel's arithmetic must not be built with fast-math (or finite-math-only)"
#endif

static_assert(LDBL_MANT_DIG == 64, "Moravel needs the 80-bit extended format for long double");
