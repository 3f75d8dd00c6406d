#pragma once

// What the rows of a render will cost, known before they are drawn, so that
// the time left follows the work left and not the rows left: the outer rows
// of a Mandelbrot picture take a few steps a pixel, the middle ones up to
// the iteration count.
//
// A coarse pass draws a small picture of the same band of the plane, about
// a thousandth of the run's pixels, on the run's row pool, and reads each
// sample's escape count back from its grey level: a row of the run takes
// the steps a pixel that the coarse rows at its height take, times its
// width. (What a step and a pixel take is measured during the run,
// cli/time_left.h.) The coarse picture is a picture of its own, drawn
// before the run: the run's pixels and faults are the same with it or
// without it.

#include "rows/render_driver.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace moravel::cli {

// The size of a coarse picture; 0 x 0 for none.
struct CoarseGrid {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
};

// About one sample for every kCoarseShare pixels of the run, at most
// kMostSamples; a run of fewer than kFewestSamples samples is over too
// soon to need an estimate.
inline constexpr std::int64_t kCoarseShare = 1024;
inline constexpr std::int64_t kMostSamples = std::int64_t(1) << 20;
inline constexpr std::int64_t kFewestSamples = 1024;

// The coarse picture for a run of width x rows pixels, of about the same
// shape; none for a small run.
CoarseGrid coarseGridFor(std::int32_t width, std::int32_t rows);

// The estimated steps of the first i rows of `range` of the picture, for
// i = 0 .. the range's rows, from a coarse picture of `grid` samples drawn
// on the pool. Empty when the coarse picture cannot tell: it faults, its
// band of the plane is not finite, or stopRequest stops it.
std::vector<double> estimateRowSteps(const PictureParams &picture, RowRange range, CoarseGrid grid, RowPool &pool,
                                     const std::atomic<bool> *stopRequest = nullptr);

} // namespace moravel::cli
