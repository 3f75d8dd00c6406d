/*
 * Shrinks one or two keyframes to a frame in fixed-point integers. Spans and weights are worked
 * out once for each axis; then each frame row gathers its weighted source rows into one 64-bit sum
 * a column, and a rounding shift makes the bytes. The pixels that the inner keyframe covers wholly
 * form a rectangle, and a row through it is put together from outer, inner and outer columns, so a
 * pixel's sum comes from one keyframe alone. The rectangle and the inner spans must use the same
 * half scale, because inner spans outside it reach beyond the source.
 */
#include "video/frame_resampler.h"

#include "video/zoom_path.h"

#include <algorithm>
#include <cassert>

namespace moravel::video {

namespace {

using Wide = unsigned __int128;
constexpr std::int64_t kOne = std::int64_t(kScaleOne);

// The frame pixels whose spans lie wholly within a source of `sourceCount`
// pixels: a run [first, end) about the middle (empty for none).
struct Run {
    std::int32_t first = 0;
    std::int32_t end = 0;
};

// Pixels are evenly spaced, so those that fit are neighbours and one run holds them. With count 4,
// factor 2 and a half scale of 1.5 source pixels, the spans are [-2, 1), [1, 4), [4, 7) and [7,
// 10) in a source of 8, which gives the run [1, 3).
Run runWithin(std::int32_t count, std::int32_t factor, std::uint64_t halfScale)
{
    const std::int64_t middle = std::int64_t(count) * factor * (kOne / 2);
    // Needs count * factor below 2^23, or this product leaves 64 bits.
    const std::int64_t limit = std::int64_t(count) * factor * kOne;
    Run run{count, count};
    for (std::int32_t i = 0; i < count; ++i) {
        const __int128 left = middle + __int128(2 * std::int64_t(i) - count) * __int128(halfScale);
        const __int128 right = left + 2 * __int128(halfScale);
        if (left >= 0 && right <= limit) {
            if (run.first == count)
                run.first = i;
            run.end = i + 1;
        }
    }
    if (run.first == count)
        return {0, 0};
    return run;
}

// The levels of one source row under a frame row's columns [first, end),
// each weighted by the row's weight, added to the sums.
void addRow(const std::uint8_t *row, const LevelMap &levels, std::uint32_t rowWeight,
            const std::vector<AxisSpan> &columns, std::int32_t first, std::int32_t end, std::uint64_t *sums)
{
    for (std::int32_t i = first; i < end; ++i) {
        const AxisSpan &span = columns[std::size_t(i)];
        const std::uint8_t *pixel = row + span.first;
        // Fits 32 bits: the weights add up to 2^16, so the sum is at most 255 * 2^16.
        std::uint32_t across = 0;
        for (std::size_t c = 0; c < span.weights.size(); ++c)
            across += span.weights[c] * levels[pixel[c]];
        sums[i] += std::uint64_t(rowWeight) * across;
    }
}

void addSource(const GreyPicture &source, const LevelMap &levels, const AxisSpan &rows,
               const std::vector<AxisSpan> &columns, std::int32_t first, std::int32_t end, std::uint64_t *sums)
{
    for (std::size_t r = 0; r < rows.weights.size(); ++r) {
        // A barely covered row can round to weight 0 and would add nothing.
        if (rows.weights[r] == 0)
            continue;
        const std::uint8_t *row = source.levels.data() + std::size_t(rows.first + std::int32_t(r)) * std::size_t(source.width);
        addRow(row, levels, rows.weights[r], columns, first, end, sums);
    }
}

} // namespace

std::vector<AxisSpan> axisSpans(std::int32_t count, std::int32_t factor, std::uint64_t halfScale)
{
    const std::int64_t middle = std::int64_t(count) * factor * (kOne / 2);
    const Wide length = 2 * Wide(halfScale);
    std::vector<AxisSpan> spans(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        const __int128 left = middle + __int128(2 * std::int64_t(i) - count) * __int128(halfScale);
        const __int128 right = left + __int128(length);
        // Division truncates towards zero, so a negative left is shifted first to round down: -0.5
        // pixels gives -1, not 0.
        const std::int64_t first = std::int64_t(left >= 0 ? left / kOne : (left - kOne + 1) / kOne);
        const std::int64_t last = std::int64_t((right + kOne - 1) / kOne) - 1;  // right > left >= 0 where used
        AxisSpan &span = spans[std::size_t(i)];
        span.first = std::int32_t(first);
        std::uint32_t before = 0;
        for (std::int64_t c = first; c <= last; ++c) {
            const __int128 covered = std::min<__int128>(right, __int128(c + 1) * kOne) - left;
            // Rounding the running sum, not each weight, keeps the total at 2^16, since the last
            // sum is the whole length. The span [1, 2.5) has running sums 43691 and 65536, so its
            // weights are 43691 and 21845.
            const std::uint32_t upTo =
                std::uint32_t((Wide(covered) * (Wide(1) << kWeightBits) + length / 2) / length);
            span.weights.push_back(upTo - before);
            before = upTo;
        }
    }
    return spans;
}

void resampleFrame(const FrameSources &sources, std::int32_t factor, std::uint64_t scale, std::int32_t width,
                   std::int32_t height, std::span<std::uint8_t> frame)
{
    assert(frame.size() == std::size_t(width) * std::size_t(height));
    const std::uint64_t outerHalf = std::uint64_t(factor) * scale / 2;
    const std::vector<AxisSpan> outerColumns = axisSpans(width, factor, outerHalf);
    const std::vector<AxisSpan> outerRows = axisSpans(height, factor, outerHalf);
    std::vector<AxisSpan> innerColumns, innerRows;
    Run innerX, innerY;
    if (sources.inner) {
        const std::uint64_t innerHalf = std::uint64_t(factor) * scale;
        innerColumns = axisSpans(width, factor, innerHalf);
        innerRows = axisSpans(height, factor, innerHalf);
        innerX = runWithin(width, factor, innerHalf);
        innerY = runWithin(height, factor, innerHalf);
    }
    std::vector<std::uint64_t> sums(static_cast<std::size_t>(width));
    for (std::int32_t j = 0; j < height; ++j) {
        // addRow only adds, so the sums must start each row at zero.
        std::fill(sums.begin(), sums.end(), 0);
        const bool innerRow = sources.inner && j >= innerY.first && j < innerY.end && innerX.first < innerX.end;
        const AxisSpan &rows = outerRows[std::size_t(j)];
        if (innerRow) {
            addSource(*sources.outer, sources.outerLevels, rows, outerColumns, 0, innerX.first, sums.data());
            addSource(*sources.outer, sources.outerLevels, rows, outerColumns, innerX.end, width, sums.data());
            addSource(*sources.inner, sources.innerLevels, innerRows[std::size_t(j)], innerColumns, innerX.first,
                      innerX.end, sums.data());
        } else {
            addSource(*sources.outer, sources.outerLevels, rows, outerColumns, 0, width, sums.data());
        }
        std::uint8_t *out = frame.data() + std::size_t(j) * std::size_t(width);
        // Adding 2^31 before the shift rounds halves up; a sum is at most 255 * 2^32, so the
        // result stays within a byte.
        for (std::int32_t i = 0; i < width; ++i)
            out[i] = std::uint8_t((sums[std::size_t(i)] + (std::uint64_t(1) << 31)) >> 32);
    }
}

} // namespace moravel::video
