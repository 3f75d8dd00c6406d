#pragma once

// One render of moravel-render once its command line has been resolved into
// a plan: the rows drawn on the row pool, painted, written, with progress
// and interruption; the exit status (cli/exit_status.h) out.

#include "cli/render_plan.h"
#include "deep/deep_picture.h"
#include "rows/row_pool.h"

namespace moravel::cli {

int runRender(const RenderPlan &plan);

// The plan's rows, from the render driver, as a feed of the run
// (cli/picture_run.h): a fault is the failure's message, a signal stops it.
// For a deep picture, deepReport (when given) gets what its arithmetic did.
FeedOutcome drawPlanRows(const RenderPlan &plan, RowPool &pool, RowWriter &writer, const RowsDone &rowsDone,
                         deep::DeepReport *deepReport = nullptr);

// What a render of the plan would write, without rendering (--check): the
// plan's text (cli/render_plan.h) on standard output and status 0; for a
// Deep Zoom poster also the folder its viewer would be copied from, or,
// when none is found, where it was looked for on standard error and status
// 1, as the render would end.
int checkRender(const RenderPlan &plan);

} // namespace moravel::cli
