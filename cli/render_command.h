#pragma once

// One render of moravel-render once its command line has been resolved into
// a plan: the rows drawn on the row pool, painted, written, with progress
// and interruption; the exit status (cli/exit_status.h) out.

#include "cli/render_plan.h"

namespace moravel::cli {

int runRender(const RenderPlan &plan);

} // namespace moravel::cli
