#pragma once

// `moravel-render zoom`: a zoom video from its checked options
// (cli/zoom_options.h), with the render's run skeleton (cli/picture_run.h:
// signals, messages, statuses, files replaced only when complete):
//
//   1. the keyframes missing from the working folder are drawn, each a
//      deep picture written like a render's; those there are checked;
//   2. the frames are made from them on every thread (video/frame_resampler.h),
//      in order into the video and the manifest, which replace the old ones
//      once complete.
//
// With --keyframes K-L only those keyframes are drawn (a cluster's task);
// with --exact-frames each frame is drawn on its own and no keyframe kept.

#include "cli/zoom_options.h"
#include "formats/picture_description.h"

#include <cstdint>
#include <string>

namespace moravel::cli {

int runZoom(const ZoomOptions &options);

// The plan without drawing anything (--check): on standard output, lines
// "key=value": output, format, encoder, manifest, folder, frames, seconds,
// doublings, keyframes (their count, size, how many are written), threads,
// then the description's pairs.
int checkZoom(const ZoomOptions &options);

// The deep picture of keyframe k.
PictureDescription keyframeDescription(const ZoomOptions &options, std::int64_t k);

} // namespace moravel::cli
