#pragma once

// The Count job without a window: the grey escape-time picture, row by row
// from the top, through the same core calls as the window's renderer, the
// rows computed ahead on options.threads threads.

#include "cli/pictures.h"
#include "cli/render_options.h"
#include "engine/core/fp_fault.h"

#include <functional>

namespace moravel::cli {

struct RenderOutcome {
    enum class End { Completed, Fault, Stopped };
    End end = End::Completed;
    FpFault fault = FpFault::None;  // for Fault: the first event, in the window's order
};

// Called after each row with the number of rows done; returning false stops the run.
using RowsDone = std::function<bool(std::int32_t rowsDone)>;

// Computes the whole picture of options.width x options.height (allocated
// here; std::bad_alloc when that fails). The kind must be a known one.
RenderOutcome renderGreyPicture(const RenderOptions &options, GreyPicture &picture, const RowsDone &rowsDone);

} // namespace moravel::cli
