#pragma once

// The written rule that makes a frame of a zoom video from its keyframes,
// in integers alone, so that a frame is a function of its description:
//
// Keyframe k is F = 2 S times the frame's width and height (S the
// supersampling) and shows the frame's centre at zoom Z_k. A frame at
// zoom Z_k 2^t shows the middle 2^-t of it; its pixel (i, j) covers, in
// keyframe k's pixels (pixel c being the square [c, c + 1)),
//
//     columns [F W/2 + (i - W/2) F s, F W/2 + (i + 1 - W/2) F s)
//     rows    [F H/2 + (j - H/2) F s, F H/2 + (j + 1 - H/2) F s)
//
// with s = 2^-t in units of 2^-40 (video/zoom_path.h), and in keyframe
// k + 1 the same with 2 s. Each pixel is the mean of the keyframe pixels
// under it, each weighted by how much of it is covered: along each axis
// the covered lengths, their running sums rounded to nearest units of
// 2^-16 of the whole (halves up), so that the weights of a pixel add up to
// exactly 2^16; the level is (sum of weight_x weight_y level' + 2^31) / 2^32,
// rounded down, with level' the keyframe's level seen at the frame's
// iterations (video/level_map.h). Where keyframe k + 1 covers the whole
// pixel (t > 0), it is taken, with its finer detail; elsewhere keyframe k.
// At t = 0 the frame is keyframe k alone: the mean of each F x F block.
//
// The same rule with F = S and s = 1 reduces a frame drawn on its own at
// S times its size (--exact-frames).

#include "video/level_map.h"

#include <cstdint>
#include <span>
#include <vector>

namespace moravel::video {

// A keyframe's grey levels, rows from the top.
struct GreyPicture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> levels;  // width * height
};

struct FrameSources {
    const GreyPicture *outer = nullptr;  // keyframe k (or the frame drawn on its own)
    LevelMap outerLevels{};
    const GreyPicture *inner = nullptr;  // keyframe k + 1, when t > 0
    LevelMap innerLevels{};
};

// The frame's levels (width * height, rows from the top) from the sources,
// each factor times the frame's size, at scale (units of 2^-40, 2^-1 < scale <= 1).
void resampleFrame(const FrameSources &sources, std::int32_t factor, std::uint64_t scale, std::int32_t width,
                   std::int32_t height, std::span<std::uint8_t> frame);

// One pixel's weights along an axis: the first source pixel under it and
// the weight of each from there, adding up to 2^16.
struct AxisSpan {
    std::int32_t first = 0;
    std::vector<std::uint32_t> weights;
};

// The spans of the `count` frame pixels along an axis of that many frame
// pixels, in a source of `factor` times as many, at `halfScale` = F s / 2
// (units of 2^-40 source pixels).
std::vector<AxisSpan> axisSpans(std::int32_t count, std::int32_t factor, std::uint64_t halfScale);

inline constexpr int kWeightBits = 16;

} // namespace moravel::video
