// Whole pictures against frozen fingerprints: any change to a single rounding
// anywhere in the renderer shows up here.

#include "reference_picture.h"

#include <gtest/gtest.h>

namespace moravel::test {
namespace {

struct GoldenCase {
    const char *what;
    View view;
    std::uint64_t fingerprint;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in GoldenCase's namespace;
// failures then show the name, not raw bytes.
void PrintTo(const GoldenCase &c, std::ostream *os) { *os << c.what; }

class GoldenPictureTest : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenPictureTest, MatchesItsFingerprint)
{
    const GoldenCase &c = GetParam();
    const Picture p = referencePicture(c.view);
    // y is advanced after the last row too, so a picture can have all its rows and still end in a
    // fault.
    ASSERT_EQ(p.fault, FpFault::None);
    ASSERT_EQ(p.rows, c.view.height);
    EXPECT_EQ(fingerprint(p.levels), c.fingerprint) << c.what << std::hex << ": 0x" << fingerprint(p.levels);
}

// View is filled by position: kind, real bounds, imaginary bounds, constant, iterations, width,
// height; the first Mandelbrot^2 case is 500 iterations on 300 x 240.
INSTANTIATE_TEST_SUITE_P(
    Pictures, GoldenPictureTest,
    ::testing::Values(GoldenCase{"default Julia", View{}, 0x26110005500d67afULL},
                      GoldenCase{"Mandelbrot^2", View{kMandelbrot2, -2, 1, -1.2, 1.2, 0, 0, 500, 300, 240}, 0x8b7ce9527bfda713ULL},
                      GoldenCase{"Mandelbrot^3", View{kMandelbrot3, -1.5, 1.5, -1.5, 1.5, 0, 0, 300, 200, 200}, 0xc5d7545aa798bdcaULL},
                      GoldenCase{"Mandelbrot^2 deep",
                                 View{kMandelbrot2, -0.7454, -0.7452, 0.1130, 0.1132, 0, 0, 2000, 64, 64}, 0x8503900127830b7eULL}));

TEST(GoldenPicture, DefaultJuliaByHand)
{
    const Picture p = referencePicture(View{});
    // Levels stay empty when the step sizes fault, so this must stop the test before the indexing
    // below.
    ASSERT_EQ(p.levels.size(), 380u * 380u);
    // (-1.4, 1.4) and the other corners start outside.
    EXPECT_EQ(p.levels[0], 255);
    EXPECT_EQ(p.levels[379], 255);
    // 379 * 380 = 144020 is the first pixel of the bottom row.
    EXPECT_EQ(p.levels[379 * 380], 255);
}

} // namespace
} // namespace moravel::test
