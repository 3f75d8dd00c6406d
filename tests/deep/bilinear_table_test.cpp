// The bilinear steps: the table's levels and sizes, and every step keeps
// within its tolerance of the perturbation it stands for, for every delta
// inside its radius and every delta c inside the picture's bound.

#include "deep/bilinear_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace moravel::deep {
namespace {

TEST(BilinearTable, HoldsEveryLevelThatFitsTheOrbit)
{
    // M = 10: level 1 from m = 1, 3, 5, 7 (4 steps, the last to 9), level 2
    // from 1 and 5, level 3 from 1.
    EXPECT_EQ(bilinearSteps(10), 4 + 2 + 1);
    EXPECT_EQ(bilinearSteps(2), 0);
    EXPECT_EQ(bilinearSteps(3), 1);
    EXPECT_EQ(bilinearSteps(1025), 512 + 256 + 128 + 64 + 32 + 16 + 8 + 4 + 2 + 1);
    Orbit<double> orbit;
    for (int m = 0; m <= 10; ++m) {
        orbit.re.push_back(0.25 + m * 1e-3);
        orbit.im.push_back(0.5);
    }
    const BilinearTable<double> table(orbit, kMandelbrot2, -20, 40);
    ASSERT_EQ(table.levels(), 3);
    EXPECT_EQ(table.count(1), 4);
    EXPECT_EQ(table.count(2), 2);
    EXPECT_EQ(table.count(3), 1);
    EXPECT_EQ(table.steps(), 7u);
    EXPECT_TRUE(table.hasB());
    // Level 1 from m = 1: A = (2 Z_2) (2 Z_1), B = 2 Z_2 + 1.
    const Complex<double> &a = table.step(1, 0).a;
    const double z1r = orbit.re[1], z2r = orbit.re[2], zi = 0.5;
    EXPECT_DOUBLE_EQ(a.re, (2 * z2r) * (2 * z1r) - (2 * zi) * (2 * zi));
    EXPECT_DOUBLE_EQ(a.im, (2 * z2r) * (2 * zi) + (2 * zi) * (2 * z1r));
    EXPECT_DOUBLE_EQ(table.b(1, 0).re, 2 * z2r + 1);
    const BilinearTable<double> julia(orbit, kJulia, -20, 40);
    EXPECT_FALSE(julia.hasB());
}

// The orbit of a point near the boundary, where steps are long and A large.
Orbit<double> boundaryOrbit(std::int32_t kind, int length)
{
    Orbit<double> orbit;
    long double zr = 0, zi = 0;
    const long double cr = kind == kMandelbrot2 ? -0.7436438870371587L : 0.3849001794597505L;
    const long double ci = kind == kMandelbrot2 ? 0.1318259042053120L : 0.0001L;
    for (int m = 0; m <= length; ++m) {
        orbit.re.push_back(static_cast<double>(zr));
        orbit.im.push_back(static_cast<double>(zi));
        const long double r = zr, i = zi;
        if (kind == kMandelbrot2) {
            zr = r * r - i * i + cr;
            zi = 2 * r * i + ci;
        } else {
            zr = r * r * r - 3 * r * i * i + cr;
            zi = 3 * r * r * i - i * i * i + ci;
        }
    }
    return orbit;
}

TEST(BilinearTable, StepsStayWithinTheirToleranceForEveryDeltaTheyAccept)
{
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> angle(0, 6.283185307179586);
    for (const std::int32_t kind : {kMandelbrot2, kMandelbrot3, kJulia}) {
        const Orbit<double> orbit = boundaryOrbit(kind, 300);
        const std::int64_t boundExponent = -30;
        const int tolerance = 24;
        const BilinearTable<double> table(orbit, kind, boundExponent, tolerance);
        ASSERT_GE(table.levels(), 6);
        for (int k = 1; k <= 6; ++k) {
            for (std::int64_t j = 0; j < table.count(k); j += 3) {
                const BilinearStep<double> &step = table.step(k, j);
                if (step.radius <= 0)
                    continue;
                const std::int64_t m = 1 + j * (std::int64_t{1} << k);
                for (int trial = 0; trial < 8; ++trial) {
                    // |delta|_1 just inside the radius, |delta c|_1 just inside the bound.
                    const double t = angle(random), u = angle(random);
                    const double dScale = 0.999 * step.radius / (std::fabs(std::cos(t)) + std::fabs(std::sin(t)));
                    const double cScale = 0.999 * std::ldexp(1.0, static_cast<int>(boundExponent))
                                          / (std::fabs(std::cos(u)) + std::fabs(std::sin(u)));
                    const long double dr0 = dScale * std::cos(t), di0 = dScale * std::sin(t);
                    const long double cr = kind == kJulia ? 0 : cScale * std::cos(u);
                    const long double ci = kind == kJulia ? 0 : cScale * std::sin(u);
                    // The perturbation it stands for, step by step in extended precision.
                    long double dr = dr0, di = di0;
                    for (std::int64_t n = m; n < m + (std::int64_t{1} << k); ++n) {
                        const long double zr = orbit.re[static_cast<std::size_t>(n)];
                        const long double zi = orbit.im[static_cast<std::size_t>(n)];
                        long double nr, ni;
                        if (kind == kMandelbrot2) {
                            nr = 2 * (zr * dr - zi * di) + (dr * dr - di * di) + cr;
                            ni = 2 * (zr * di + zi * dr) + 2 * dr * di + ci;
                        } else {
                            // (Z + d)^3 - Z^3 = 3 Z^2 d + 3 Z d^2 + d^3
                            const long double z2r = zr * zr - zi * zi, z2i = 2 * zr * zi;
                            const long double d2r = dr * dr - di * di, d2i = 2 * dr * di;
                            nr = 3 * (z2r * dr - z2i * di) + 3 * (zr * d2r - zi * d2i) + (d2r * dr - d2i * di) + cr;
                            ni = 3 * (z2r * di + z2i * dr) + 3 * (zr * d2i + zi * d2r) + (d2r * di + d2i * dr) + ci;
                        }
                        dr = nr;
                        di = ni;
                    }
                    const Complex<double> &a = step.a;
                    long double br = 0, bi = 0;
                    if (kind != kJulia) {
                        br = table.b(k, j).re;
                        bi = table.b(k, j).im;
                    }
                    const long double sr = a.re * dr0 - a.im * di0 + (br * cr - bi * ci);
                    const long double si = a.re * di0 + a.im * dr0 + (br * ci + bi * cr);
                    const long double error = std::fabs(sr - dr) + std::fabs(si - di);
                    const long double size = std::fabs(dr) + std::fabs(di);
                    // Each of the 2^k steps drops at most 2^-t of its delta.
                    EXPECT_LE(error, size * std::ldexp(4.0L, k - tolerance))
                        << "kind " << kind << " level " << k << " from " << m;
                }
            }
        }
    }
}

} // namespace
} // namespace moravel::deep
