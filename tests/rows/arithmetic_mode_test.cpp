// A caller whose thread runs in other floating-point modes (53-bit
// precision, another rounding direction, flush-to-zero) still gets the exact
// picture, from the consumer and from the pool's workers, which start with
// the modes of the thread that made the pool; and it finds its modes as
// they were.

#include "rows/render_driver.h"
#include "rows/row_pool.h"
#include "tests/support/foreign_modes.h"
#include "tests/support/picture.h"

#include <gtest/gtest.h>

#include <thread>

namespace moravel {
namespace {

class KeepsLevels : public RowSink {
public:
    explicit KeepsLevels(const test::View &v) : width(v.width), grey(std::size_t(v.width) * std::size_t(v.height)) {}
    void commitRow(std::int32_t row, const std::uint8_t *levels, std::int32_t written) override
    {
        std::copy(levels, levels + written, grey.begin() + std::ptrdiff_t(row) * width);
    }
    bool rowFinished(std::int32_t, std::int32_t) override { return true; }

    std::int32_t width;
    std::vector<std::uint8_t> grey;
};

// Deep enough that every mode of the table changes some grey level when the
// arithmetic runs in it.
const test::View kView{kMandelbrot2, -0.75, -0.73, 0.09, 0.11, 0, 0, 2000, 64, 48};

class ForeignCaller : public ::testing::TestWithParam<test::ForeignModes> {};

TEST_P(ForeignCaller, GetsTheExactPictureAndKeepsItsModes)
{
    const test::Picture expected = test::renderPicture(kView);
    ASSERT_EQ(expected.fault, FpFault::None);

    const test::ForeignModeScope foreign(GetParam());
    const std::uint16_t callerControl = test::controlWordBits();
    const std::uint32_t callerMxcsr = test::mxcsrControl();
    // The same loop in the caller's modes: they matter to this picture.
    if (GetParam().controlWord != x87::kRunControlWord) {
        EXPECT_NE(test::renderPicture(kView).grey, expected.grey) << "the modes do not change the picture";
    }

    for (const int threads : {1, 4}) {
        // Its workers start in the caller's modes.
        RowPool pool(threads);
        KeepsLevels sink(kView);
        const DrawOutcome outcome = drawPicture(pool, kView, sink);
        EXPECT_EQ(outcome.end, DrawOutcome::End::Completed) << threads << " threads";
        EXPECT_EQ(sink.grey, expected.grey) << threads << " threads";
        EXPECT_EQ(test::controlWordBits(), callerControl) << threads << " threads";
        EXPECT_EQ(test::mxcsrControl(), callerMxcsr) << threads << " threads";
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, ForeignCaller, ::testing::ValuesIn(test::kForeignModes),
                         [](const auto &info) { return std::string(info.param.name); });

// A thread starts with its creator's modes: so the workers of a pool made by
// a foreign caller run in them unless the rows set their own.
TEST(ForeignCaller, ThreadsStartInTheirCreatorsModes)
{
    const test::ForeignModeScope foreign(test::kForeignModes[0]);
    std::uint16_t seen = 0;
    std::thread([&] { seen = test::controlWordBits(); }).join();
    EXPECT_EQ(seen, test::kForeignModes[0].controlWord & x87::kControlMask);
}

} // namespace
} // namespace moravel
