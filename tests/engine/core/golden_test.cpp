// Fingerprints of whole pictures: any change to a single rounding of the
// renderer changes at least one grey level and so the fingerprint. The
// values were taken from the plain row loop and agree with a separate
// straightforward loop built without optimisation.

#include "tests/support/picture.h"

#include <gtest/gtest.h>

namespace moravel {
namespace {

TEST(GoldenPicture, DefaultJulia)
{
    const test::View view;  // the window's defaults on a 380 x 380 picture
    const test::Picture p = test::renderPicture(view);
    ASSERT_EQ(p.fault, FpFault::None);
    EXPECT_EQ(p.grey[0], 255);
    EXPECT_EQ(test::fingerprint(p.grey), 0x26110005500d67afull);
}

TEST(GoldenPicture, Mandelbrot2OnExactGrid)
{
    // -2 ... 2 in steps of 1/64: the hand-checked points lie on the grid.
    test::View view{kMandelbrot2, -2, 2, -2, 2, 0, 0, 100, 256, 256};
    const test::Picture p = test::renderPicture(view);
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
    EXPECT_EQ(test::fingerprint(p.grey), 0x101293a150359722ull);
}

TEST(GoldenPicture, Mandelbrot2And3)
{
    const test::View m2{kMandelbrot2, -2.1, 0.9, -1.2, 1.3, 0, 0, 300, 300, 250};
    const test::View m3{kMandelbrot3, -1.3, 1.3, -1.25, 1.25, 0, 0, 150, 260, 250};
    const test::Picture p2 = test::renderPicture(m2);
    const test::Picture p3 = test::renderPicture(m3);
    ASSERT_EQ(p2.fault, FpFault::None);
    ASSERT_EQ(p3.fault, FpFault::None);
    EXPECT_EQ(test::fingerprint(p2.grey), 0xe7acc40f8ba860bull);
    EXPECT_EQ(test::fingerprint(p3.grey), 0xe21406a78c6c6662ull);
}

} // namespace
} // namespace moravel
