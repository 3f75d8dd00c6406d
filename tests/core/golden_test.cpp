// Fingerprints of whole pictures: any change to a single rounding of the
// renderer changes at least one grey level and so the fingerprint. The
// values were taken from the plain row loop; oracle_test.cpp checks them
// against the MPFR account of the arithmetic.

#include "tests/core/golden_views.h"

#include <gtest/gtest.h>

namespace moravel {
namespace {

TEST(GoldenPicture, DefaultJulia)
{
    const test::Picture p = test::renderPicture(test::golden::kDefaultJulia);
    ASSERT_EQ(p.fault, FpFault::None);
    EXPECT_EQ(p.grey[0], 255);
    EXPECT_EQ(test::fingerprint(p.grey), test::golden::kDefaultJuliaPrint);
}

TEST(GoldenPicture, Mandelbrot2OnExactGrid)
{
    const test::Picture p = test::renderPicture(test::golden::kMandelbrot2OnExactGrid);
    ASSERT_EQ(p.fault, FpFault::None);
    const auto at = [&](double x, double y) {
        const int j = static_cast<int>((x + 2) * 64);
        const int i = static_cast<int>((2 - y) * 64);
        return p.grey[i * 256 + j];
    };
    EXPECT_EQ(at(0, 0), 0);
    EXPECT_EQ(at(-1, 0), 0);
    EXPECT_EQ(at(1, 1), 255);
    EXPECT_EQ(at(1, 0), 252);
    EXPECT_EQ(at(0.5, 0), 247);
    EXPECT_EQ(at(-2, 2), 255);
    EXPECT_EQ(test::fingerprint(p.grey), test::golden::kMandelbrot2OnExactGridPrint);
}

TEST(GoldenPicture, Mandelbrot2And3)
{
    const test::Picture p2 = test::renderPicture(test::golden::kMandelbrot2Deep);
    const test::Picture p3 = test::renderPicture(test::golden::kMandelbrot3Whole);
    ASSERT_EQ(p2.fault, FpFault::None);
    ASSERT_EQ(p3.fault, FpFault::None);
    EXPECT_EQ(test::fingerprint(p2.grey), test::golden::kMandelbrot2DeepPrint);
    EXPECT_EQ(test::fingerprint(p3.grey), test::golden::kMandelbrot3WholePrint);
}

} // namespace
} // namespace moravel
