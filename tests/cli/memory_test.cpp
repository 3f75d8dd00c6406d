// The painted picture streams: peak memory depends on the width and the
// threads, never on the height. A 20000 x 20000 painted picture (1.6 GB
// held whole) stays within a bound that a tall picture cannot meet unless
// its rows go out as they come.

#include "tests/cli/child_process.h"

#include <gtest/gtest.h>

namespace moravel::test {
namespace {

long peakKiBFor(const std::string &size)
{
    // Two steps a point keep it fast; /dev/null can seek, so the bitmap
    // writer places every row as it would in a file.
    const ChildEnd end = runRenderChild({"--kind", "mandelbrot2", "--view", "-2", "1", "-1.5", "1.5", "--size", size,
                                         "--iterations", "2", "--paint", "1", "2", "3", "--threads", "2", "--quiet",
                                         "--format", "bmp", "-o", "/dev/null"});
    EXPECT_EQ(end.exitStatus, 0) << end.standardError;
    return end.peakResidentKiB;
}

TEST(Memory, APaintedPosterStreamsInMemoryThatDoesNotGrowWithTheHeight)
{
    const long shortPeak = peakKiBFor("20000x100");
    const long tallPeak = peakKiBFor("20000x20000");
    // The rows a window ahead (a few megabytes), the colour row, the
    // libraries: far under the 1.6 GB of the whole picture, and the same as
    // for a picture of 100 rows give or take a few megabytes.
    EXPECT_LT(tallPeak, 100 * 1024) << "KiB";
    EXPECT_LT(tallPeak - shortPeak, 16 * 1024) << tallPeak << " KiB against " << shortPeak << " KiB";
}

} // namespace
} // namespace moravel::test
