// runRender in the test's own process: the command line's whole run, its
// rows computed by the row pool's workers where ThreadSanitizer sees them,
// against the reference picture of the plain loop.

#include "cli/exit_status.h"
#include "cli/render_command.h"

#include "core/colour.h"
#include "formats/bmp_codec.h"
#include "formats/picture_formats.h"
#include "tests/support/picture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace moravel::cli {
namespace {

class RunRender : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "moravel-run-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    DecodedBmp render(RenderOptions options)
    {
        options.quiet = true;
        options.outputFile = (m_dir / "picture.bmp").string();
        options.format = PictureFormat::Bmp;
        EXPECT_EQ(runRender(planRender(options)), kExitSuccess);
        std::ifstream in(options.outputFile, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        return decodeBmp(bytes.data(), bytes.size());
    }

    std::filesystem::path m_dir;
};

const PictureParams kView{kMandelbrot2, -2, 0.7, -1.2, 1.2, 0, 0, 300, 96, 64};

// The escape counts into an OpenEXR file, wide enough for several blocks
// compressed at once and tall enough for many batches of them, handed over
// by the writer's own thread: the plain loop's counts and moduli, one
// point at a time (tests/support/picture.h).
TEST_F(RunRender, TheCountsOnFourThreadsAreThePlainLoops)
{
    const PictureParams view{kMandelbrot2, -2, 0.7, -1.2, 1.2, 0, 0, 200, 700, 300};
    RenderOptions options;
    options.picture = view;
    options.threads = 4;
    options.quiet = true;
    options.outputFile = (m_dir / "counts.exr").string();
    options.format = PictureFormat::Exr;
    ASSERT_EQ(runRender(planRender(options)), kExitSuccess);

    const auto reader = openPictureReader(options.outputFile);
    ASSERT_EQ(reader->width(), view.width);
    ASSERT_EQ(reader->height(), view.height);
    const test::PlainCounts expected = test::plainCounts(view);
    ASSERT_EQ(expected.counts.size(), std::size_t(view.width) * std::size_t(view.height));
    std::vector<std::uint32_t> counts(std::size_t(view.width));
    std::vector<float> moduli(counts.size());
    for (std::size_t i = 0; i < std::size_t(view.height); ++i) {
        reader->readCounts(counts.data(), moduli.data());
        for (std::size_t j = 0; j < counts.size(); ++j) {
            const std::size_t k = i * counts.size() + j;
            ASSERT_EQ(counts[j], std::uint32_t(expected.counts[k])) << "row " << i << ", column " << j;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(moduli[j]), std::bit_cast<std::uint32_t>(expected.moduli[k]))
                << "row " << i << ", column " << j;
        }
    }
}

TEST_F(RunRender, TheGreyPictureOnFourThreadsIsTheReference)
{
    const test::Picture expected = test::renderPicture(kView);
    ASSERT_EQ(expected.fault, FpFault::None);
    RenderOptions options;
    options.picture = kView;
    options.threads = 4;
    const DecodedBmp bmp = render(options);
    ASSERT_EQ(bmp.width, kView.width);
    ASSERT_EQ(bmp.height, kView.height);
    for (std::size_t p = 0; p < expected.grey.size(); ++p) {
        const std::uint32_t g = expected.grey[p];
        ASSERT_EQ(bmp.pixels[p], 0xFF000000u | g << 16 | g << 8 | g) << "pixel " << p;
    }
}

TEST_F(RunRender, ThePaintedPictureOnThreeThreadsIsTheReference)
{
    const test::Picture expected = test::renderPicture(kView);
    RenderOptions options;
    options.picture = kView;
    options.threads = 3;
    options.paint = PaintFactors{1.5, -1, 10};
    const DecodedBmp bmp = render(options);
    ASSERT_EQ(bmp.pixels.size(), expected.grey.size());
    for (std::size_t p = 0; p < expected.grey.size(); ++p) {
        const ColourResult c = colourPixel(expected.grey[p], 1.5, -1, 10);
        ASSERT_EQ(bmp.pixels[p], 0xFF000000u | std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b)
            << "pixel " << p;
    }
}

// The coarse pass that estimates the rows' costs for the progress (made to
// run on this small picture) is a picture of its own: the run writes the
// same bytes and meets the same fault with it as without it.
TEST_F(RunRender, TheCoarsePassChangesNoPixelAndNoFault)
{
    RenderOptions grey;
    grey.picture = kView;
    grey.threads = 3;
    RenderOptions painted = grey;
    painted.paint = PaintFactors{1.5, -1, 10};
    RenderOptions countFault = grey;
    countFault.picture.iterations = 0;  // the grey level's 0 / 0 in the first pixel
    RenderOptions paintFault = grey;
    paintFault.paint = PaintFactors{1, 1e17, 1};  // leaves the 64-bit range from grey level 93 on
    const struct {
        const char *name;
        RenderOptions options;
        int status;
    } cases[] = {
        {"grey", grey, kExitSuccess},
        {"painted", painted, kExitSuccess},
        {"a fault of the Count", countFault, kExitFailure},
        {"a fault of the Paint", paintFault, kExitFailure},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes[2], messages[2];
        int statuses[2];
        for (const bool coarse : {false, true}) {
            RenderOptions options = c.options;
            options.outputFile = (m_dir / (coarse ? "coarse.bmp" : "plain.bmp")).string();
            options.format = PictureFormat::Bmp;
            options.quiet = !coarse;  // a log's progress prints nothing for a run this short
            RenderPlan plan = planRender(options);
            if (coarse)
                plan.coarse = CoarseGrid{24, 16};
            testing::internal::CaptureStderr();
            statuses[coarse] = runRender(plan);
            messages[coarse] = testing::internal::GetCapturedStderr();
            std::ifstream in(options.outputFile, std::ios::binary);
            bytes[coarse].assign(std::istreambuf_iterator<char>(in), {});
            std::filesystem::remove(options.outputFile);
        }
        EXPECT_EQ(statuses[0], c.status) << messages[0];
        EXPECT_EQ(statuses[1], statuses[0]);
        EXPECT_EQ(messages[1], messages[0]);
        EXPECT_EQ(bytes[1], bytes[0]);
        EXPECT_EQ(bytes[0].empty(), c.status != kExitSuccess);
    }
}

} // namespace
} // namespace moravel::cli
