#include "cli/work_estimate.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace moravel::cli {

namespace {

// The escape count a grey level stands for, g = trunc((1 - n / N) * 255):
// the middle of the counts that give it.
std::array<double, 256> stepsByGrey(std::int32_t iterations)
{
    std::array<double, 256> steps{};
    if (iterations <= 0)
        return steps;  // every count is 0
    for (int g = 0; g < 256; ++g)
        steps[std::size_t(g)] = std::clamp(iterations * (1 - (g + 0.5) / 255), 0.0, double(iterations));
    return steps;
}

// Sums each coarse row's steps; the first fault ends it, as it ends the picture.
class StepSink : public RowSink {
public:
    StepSink(std::int32_t width, std::int32_t iterations, std::int32_t rows)
        : m_width(width), m_steps(stepsByGrey(iterations))
    {
        m_perPixel.reserve(std::size_t(rows));
    }

    void commitRow(std::int32_t, const std::uint8_t *levels, std::int32_t written) override
    {
        double steps = 0;
        for (std::int32_t i = 0; i < written; ++i)
            steps += m_steps[levels[i]];
        m_perPixel.push_back(steps / m_width);
    }

    bool rowFinished(std::int32_t, std::int32_t) override { return true; }

    // Every coarse row's steps a pixel, on average.
    const std::vector<double> &perPixel() const { return m_perPixel; }

private:
    std::int32_t m_width;
    std::array<double, 256> m_steps;
    std::vector<double> m_perPixel;
};

} // namespace

CoarseGrid coarseGridFor(std::int32_t width, std::int32_t rows)
{
    const std::int64_t pixels = std::int64_t(width) * rows;
    const std::int64_t samples = std::min(pixels / kCoarseShare, kMostSamples);
    if (width <= 0 || rows <= 0 || samples < kFewestSamples)
        return {};
    // width / height as the run's, width * height about the samples.
    const double side = std::sqrt(double(samples) * width / rows);
    const auto coarseWidth = std::int32_t(std::clamp(std::lround(side), 1L, long(width)));
    const auto coarseHeight = std::int32_t(std::clamp(samples / coarseWidth, std::int64_t(1), std::int64_t(rows)));
    return {coarseWidth, coarseHeight};
}

std::vector<double> estimateRowSteps(const PictureParams &picture, RowRange range, CoarseGrid grid, RowPool &pool,
                                     const std::atomic<bool> *stopRequest)
{
    const std::int32_t rows = range.last - range.first;
    if (grid.empty() || rows <= 0 || picture.height <= 0)
        return {};
    // The band of the plane that the range covers, in plain doubles: close enough for an estimate.
    const double dy = (picture.im_max - picture.im_min) / picture.height;
    PictureParams coarse = picture;
    coarse.im_max = picture.im_max - range.first * dy;
    coarse.im_min = coarse.im_max - rows * dy;
    coarse.width = grid.width;
    coarse.height = grid.height;
    if (!std::isfinite(coarse.im_max) || !std::isfinite(coarse.im_min) || !std::isfinite(coarse.re_min)
        || !std::isfinite(coarse.re_max))
        return {};

    StepSink sink(grid.width, picture.iterations, grid.height);
    const DrawOutcome drawn = drawPicture(pool, coarse, allRows(coarse), sink, stopRequest);
    if (drawn.end != DrawOutcome::End::Completed)
        return {};

    // Coarse row j lies where row j * rows / height of the range does; the
    // rows between two of them take what lies between their steps.
    const std::vector<double> &perPixel = sink.perPixel();
    std::vector<double> cumulative(std::size_t(rows) + 1, 0.0);
    for (std::int32_t r = 0; r < rows; ++r) {
        const double at = double(r) * grid.height / rows;
        const auto below = std::size_t(std::min<double>(std::floor(at), grid.height - 1));
        const std::size_t above = std::min(below + 1, std::size_t(grid.height - 1));
        const double share = std::clamp(at - double(below), 0.0, 1.0);
        const double steps = (perPixel[below] * (1 - share) + perPixel[above] * share) * picture.width;
        cumulative[std::size_t(r) + 1] = cumulative[std::size_t(r)] + steps;
    }
    return cumulative;
}

} // namespace moravel::cli
