#include "cli/render_command.h"

#include "cli/interrupt.h"
#include "cli/picture_run.h"
#include "cli/streamed_render.h"
#include "core/fp_fault.h"
#include "rows/row_pool.h"

namespace moravel::cli {

namespace {

// The plan's rows, from the render driver, as a feed of the run.
FeedOutcome drawRows(const RenderPlan &plan, RowWriter &writer, const RowsDone &rowsDone)
{
    RowPool pool(plan.job.threads);
    const StreamOutcome outcome = streamPicture(plan, pool, writer, rowsDone, &stopRequest());
    switch (outcome.end) {
    case StreamOutcome::End::Fault: return {FeedOutcome::End::Failed, fpFaultMessage(outcome.fault)};
    case StreamOutcome::End::Stopped: return {FeedOutcome::End::Stopped, {}};
    case StreamOutcome::End::Completed: break;
    }
    return {};
}

} // namespace

int runRender(const RenderPlan &plan)
{
    return runCommand("", {plan.job.outputFile, plan.job.format}, [&plan] {
        return writePicture(plan.job, "", [&plan](RowWriter &writer, const RowsDone &rowsDone) {
            return drawRows(plan, writer, rowsDone);
        });
    });
}

} // namespace moravel::cli
