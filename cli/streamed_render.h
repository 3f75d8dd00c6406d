#pragma once

// The Count (and Paint) of moravel-render, streamed: each row goes to the
// picture writer as the render driver commits it, painted on the way (or,
// for a file of escape counts, as its counts and moduli, never painted), so
// the memory depends on the width and the threads, never on the height.
//
// The faults keep the window's order: the Count's first fault ends the run
// at once; a Paint fault is known only once every row has been counted (a
// later row may hold a fault further left, and a Count fault further down
// still comes first), so the rows go on being counted but no longer
// written, and the Paint's first fault is decided at the end.

#include "cli/picture_run.h"
#include "cli/render_plan.h"
#include "core/fp_fault.h"
#include "deep/deep_picture.h"
#include "formats/picture_writer.h"
#include "rows/row_pool.h"

#include <atomic>

namespace moravel::cli {

struct StreamOutcome {
    enum class End { Completed, Fault, Stopped };
    End end = End::Completed;
    FpFault fault = FpFault::None;  // for Fault: the first one, in the window's order
};

// Draws the plan's rows of its picture (a known kind) into writer, row by
// row from the top; rowsDone counts from the first of them. Stopped when
// stopRequest is raised. The writer is neither finished nor told about a
// fault: the caller decides what becomes of the file.
// For a deep picture, deepReport gets what its arithmetic did.
StreamOutcome streamPicture(const RenderPlan &plan, RowPool &pool, RowWriter &writer, const RowsDone &rowsDone,
                            const std::atomic<bool> *stopRequest, deep::DeepReport *deepReport = nullptr);

} // namespace moravel::cli
