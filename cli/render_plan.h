#pragma once

// A render's options resolved once, before anything is drawn: the picture
// the file records, the rows this run draws of it, and the file they go
// into. Everything after the command line reads the plan; it can be
// printed, so that a command line can be checked without rendering.

#include "cli/picture_run.h"
#include "cli/render_options.h"
#include "cli/work_estimate.h"
#include "deep/deep_setup.h"
#include "formats/picture_description.h"
#include "rows/render_driver.h"

#include <string>

namespace moravel::cli {

struct RenderPlan {
    PictureDescription description;  // what decides the pixels, and the part
    RowRange rows;                   // the rows of the whole picture that the run draws: its part's, or all
    PictureJob job;                  // the file: job.info holds rows.last - rows.first rows of the picture's width
    CoarseGrid coarse;               // the coarse pass that estimates the rows' costs for progress; none when quiet
    // A deep picture's set-up (description.deep): what its arithmetic starts from.
    std::shared_ptr<const deep::DeepSetup> deep;
};

// The plan of options that the parser accepted (cli/argument_parser.h).
RenderPlan planRender(const RenderOptions &options);

// The plan as lines "key=value": output, format, tiles (for a poster),
// rows (first and one past the last, in the whole picture), file (the
// file's size and layout: grey, rgb or counts), threads, quiet, coarse (the
// coarse pass's size, when there is one); for a deep picture its arithmetic
// (precision, the form of the deltas, the reference orbits' most values, the
// bilinear steps, the memory they need); then the text pairs the file records.
std::string planText(const RenderPlan &plan);

} // namespace moravel::cli
