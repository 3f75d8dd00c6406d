// The painted picture streams: peak memory depends on the width and the
// threads, never on the height. A 20000 x 20000 painted picture (1.6 GB
// held whole) stays within a bound that a tall picture cannot meet unless
// its rows go out as they come.

#include "tests/cli/child_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace moravel::test {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Instrumented code is slower by far, and its allocator holds freed memory
// back: a shorter picture (still a quarter of a gigabyte held whole), the
// freed blocks given back at once, and no bound on the whole.
constexpr const char *kTallSize = "20000x4000";
constexpr bool kSanitized = true;
#else
constexpr const char *kTallSize = "20000x20000";
constexpr bool kSanitized = false;
#endif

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
    if (kSanitized) {
        const char *options = std::getenv("ASAN_OPTIONS");
        const std::string quarantine = std::string(options ? options : "") + ":quarantine_size_mb=0";
        setenv("ASAN_OPTIONS", quarantine.c_str(), 1);
    }
    const long shortPeak = peakKiBFor("20000x100");
    const long tallPeak = peakKiBFor(kTallSize);
    // The rows a window ahead (a few megabytes), the colour row, the
    // libraries: far under the 1.6 GB of the whole picture, and the same as
    // for a picture of 100 rows give or take a few megabytes.
    if (!kSanitized) {
        EXPECT_LT(tallPeak, 100 * 1024) << "KiB";
    }
    EXPECT_LT(tallPeak - shortPeak, 16 * 1024) << tallPeak << " KiB against " << shortPeak << " KiB";
}

} // namespace
} // namespace moravel::test
