#pragma once

// Everything that decides the frames of a zoom video: a steady dive from
// the whole set down to a deep view, one doubling of the zoom after another
// at a constant pace. Two runs of one description give the same frames,
// bit for bit, on any machine and thread count (README, "Zoom videos").

#include "deep/deep_view.h"
#include "formats/picture_writer.h"
#include "rows/row_painter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace moravel::video {

struct ZoomDescription {
    std::int32_t kind = kMandelbrot2;
    double re_c = 0.104945;                      // the Julia set's c
    double im_c = 0.788569;
    deep::DeepLocation target;                   // where the dive ends: its centre, zoom, escape bound, steps
    std::int32_t startIterations = 100;          // at the first frame
    std::int32_t endIterations = 1000;           // at the last frame, the target
    std::optional<PaintFactors> paint;           // none: grey frames
    std::int32_t width = 1280;                   // of a frame
    std::int32_t height = 720;
    std::int32_t fps = 30;
    std::int32_t frames = 300;                   // at least 2: the first at the start, the last at the target
    std::int32_t supersample = 2;                // keyframe pixels a frame pixel at the least, each way
    bool exactFrames = false;                    // every frame drawn on its own instead of from keyframes
};

// The limits of a description's numbers.
inline constexpr std::int32_t kMaxFps = 240;
inline constexpr std::int32_t kMaxSupersample = 4;
inline constexpr std::int32_t kMaxFrames = 10'000'000;

// The description as text pairs, in this order: version, kind, center,
// zoom, escape (then steps when single), c, iterations (start and end),
// size, fps, frames, supersample, frames drawn (keyframes or exact), paint
// when painted. The manifest of a video starts with them.
std::vector<TextEntry> zoomDescriptionText(const ZoomDescription &description);

inline constexpr std::string_view kZoomDescriptionVersion = "1";

} // namespace moravel::video
