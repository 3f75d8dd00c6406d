#pragma once

// The path of a zoom video, by the written rules (README, "Zoom videos"):
//
// - The dive has M doublings, the least M >= 1 with 2^M >= the target's
//   zoom Z: it starts at the zoom Z / 2^M, at most 1 (the whole set about
//   the centre), and doubles M times. Every view shares the target's centre.
// - Keyframe k (k = 0 .. M) is the view of zoom Z / 2^(M - k), an exact
//   decimal.
// - Frame i (i = 0 .. F - 1) lies M i / (F - 1) doublings down: past
//   keyframe k = floor(M i / (F - 1)) by the fraction t = p / (F - 1), with
//   p = M i mod (F - 1). Its size against keyframe k is 2^-t, correctly
//   rounded (MPFR) to a multiple of 2^-40.
// - The iterations at d doublings down are N0 + round((N1 - N0) d / M),
//   rounded half away from zero: frame i's are N0 + round((N1 - N0) i / (F - 1)).
//   Keyframe k is drawn with the most iterations of any frame that uses it,
//   those of keyframe k - 1 or k + 1 (within 0 .. M).

#include "deep/decimal_number.h"
#include "video/zoom_description.h"

#include <cstdint>
#include <optional>
#include <string>

namespace moravel::video {

// The least M >= 0 with 2^M >= zoom, for a positive zoom.
std::int64_t doublingsTo(const deep::DecimalNumber &zoom);

// zoom / 2^halvings, exactly; none when its text would be longer than the
// decimals a reader takes (deep::kMaxDecimalCharacters).
std::optional<deep::DecimalNumber> halved(const deep::DecimalNumber &zoom, std::int64_t halvings);

// zoom * 2^(p / q) for 0 <= p < q, with 2^(p / q) correctly rounded to 20
// significant decimals: the zoom of a frame drawn on its own.
deep::DecimalNumber raisedByFraction(const deep::DecimalNumber &zoom, std::int64_t p, std::int64_t q);

// One of 2^40, the unit of a frame's size against its keyframe.
inline constexpr int kScaleBits = 40;
inline constexpr std::uint64_t kScaleOne = std::uint64_t(1) << kScaleBits;

// 2^(-p / q) in units of 2^-40, correctly rounded, for 0 <= p < q.
std::uint64_t shrinkScale(std::int64_t p, std::int64_t q);

// N0 + round((N1 - N0) * numerator / denominator), half away from zero.
std::int32_t iterationsAt(std::int32_t start, std::int32_t end, std::int64_t numerator, std::int64_t denominator);

// Where a frame lies on the path.
struct FramePlace {
    std::int64_t keyframe = 0;  // k: the keyframe at or above it
    std::int64_t step = 0;      // p: the fraction t = p / (F - 1) of the doubling past keyframe k
    std::uint64_t scale = kScaleOne;  // 2^-t in units of 2^-40
    std::int32_t iterations = 0;
};

class ZoomPath {
public:
    // The description must be valid (its target one the deep arithmetic draws, F >= 2).
    explicit ZoomPath(const ZoomDescription &description);

    const ZoomDescription &description() const { return m_description; }
    std::int64_t doublings() const { return m_doublings; }   // M
    std::int64_t keyframes() const { return m_doublings + 1; }

    FramePlace frame(std::int32_t index) const;

    // Keyframe k's zoom (none: too long a decimal), iterations and size: the
    // frame's size times twice the supersampling each way.
    std::optional<deep::DecimalNumber> keyframeZoom(std::int64_t k) const;
    std::int32_t keyframeIterations(std::int64_t k) const;
    std::int32_t keyframeFactor() const { return 2 * m_description.supersample; }

private:
    ZoomDescription m_description;
    std::int64_t m_doublings = 0;
};

} // namespace moravel::video
