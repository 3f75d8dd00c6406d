#pragma once

// The grey levels of a keyframe drawn with N_k iterations, as a frame of
// N_f iterations shows them. A picture's grey level is a function of the
// escape count n and the iterations N (core/escape.h's greyLevel: the low
// 8 bits of trunc((1 - n/N) * 255)), so one count has other levels at other
// depths; the counts of a keyframe's level L are an interval of n, and the
// frame shows that level as greyLevel(m, N_f) of its middle count m
// (floor of the mean of its ends), 0 (inside) for m >= N_f. A level that
// no count of N_k has takes the next lower level's. With N_k = N_f every
// level stays as it is.

#include <array>
#include <cstdint>

namespace moravel::video {

using LevelMap = std::array<std::uint8_t, 256>;

// For keyframeIterations and frameIterations of at least 1.
LevelMap levelMap(std::int32_t keyframeIterations, std::int32_t frameIterations);

} // namespace moravel::video
