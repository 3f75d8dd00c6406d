// A render's options resolved once into its plan: the rows of its part, the
// file's size, layout and text, the threads, and the plan as text.

#include "cli/render_plan.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace moravel::cli {
namespace {

TEST(RenderPlan, APartOfAGreyPictureAndAPaintedPoster)
{
    RenderOptions part;  // the window's defaults: julia, 380x380, 100 iterations
    part.outputFile = "out.png";
    part.format = PictureFormat::Png;
    part.part = PicturePart{1, 3};
    part.threads = 4;
    part.quiet = true;

    RenderOptions poster;
    poster.outputFile = "poster.dzi";
    poster.format = PictureFormat::DeepZoom;
    poster.tileFormat = TileFormat::Jpeg;
    poster.picture.kind = kMandelbrot2;
    poster.picture.width = 700;
    poster.picture.height = 530;
    poster.paint = PaintFactors{1, 1, 10};
    poster.threads = 2;

    RenderOptions large = poster;  // a coarse pass estimates its rows' costs for the progress
    large.outputFile = "large.png";
    large.format = PictureFormat::Png;
    large.picture.width = 42520;
    large.picture.height = 30324;

    const struct {
        const char *name;
        RenderOptions options;
        const char *text;  // by hand: part 1/3 of 380 rows is rows 126 (380/3) to 253 (760/3)
    } cases[] = {
        {"part", part,
         "output=out.png\nformat=png\nrows=126 253\nfile=380x127 grey\nthreads=4\nquiet=yes\n"
         "moravel.version=1\nmoravel.kind=julia\nmoravel.view=-1.4 1.4 -1.4 1.4\nmoravel.c=0.104945 0.788569\n"
         "moravel.iterations=100\nmoravel.size=380x380\nmoravel.part=1/3\n"},
        {"poster", poster,
         "output=poster.dzi\nformat=dzi\ntiles=jpeg\nrows=0 530\nfile=700x530 rgb\nthreads=2\nquiet=no\n"
         "moravel.version=1\nmoravel.kind=mandelbrot2\nmoravel.view=-1.4 1.4 -1.4 1.4\n"
         "moravel.c=0.104945 0.788569\nmoravel.iterations=100\nmoravel.size=700x530\nmoravel.paint=1 1 10\n"},
        // 2^20 samples of the shape of 42520 x 30324 (tests/cli/work_estimate_test.cpp).
        {"large", large,
         "output=large.png\nformat=png\nrows=0 30324\nfile=42520x30324 rgb\nthreads=2\nquiet=no\ncoarse=1213x864\n"
         "moravel.version=1\nmoravel.kind=mandelbrot2\nmoravel.view=-1.4 1.4 -1.4 1.4\n"
         "moravel.c=0.104945 0.788569\nmoravel.iterations=100\nmoravel.size=42520x30324\nmoravel.paint=1 1 10\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const RenderPlan plan = planRender(c.options);
        EXPECT_EQ(planText(plan), c.text);
        // The file holds the rows the plan draws, as wide as the whole picture.
        EXPECT_EQ(plan.job.info.height, plan.rows.last - plan.rows.first);
        EXPECT_EQ(plan.job.info.width, c.options.picture.width);
    }
}

TEST(RenderPlan, ThreadsFollowTheOptionElseTheVariable)
{
    RenderOptions options;
    ASSERT_EQ(setenv("MORAVEL_THREADS", "3", 1), 0);
    EXPECT_EQ(planRender(options).job.threads, 3);
    options.threads = 5;
    EXPECT_EQ(planRender(options).job.threads, 5);
    unsetenv("MORAVEL_THREADS");
}

} // namespace
} // namespace moravel::cli
