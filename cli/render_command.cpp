/*
 * Carries a resolved plan to its end, either by drawing it into its file or by printing what such
 * a run would write. Both paths test a deep plan's memory first and report a problem alike. When
 * drawing, the rows flow from the pool through the stream into the writer, and how the stream
 * ended travels back up as the exit status.
 */
#include "cli/render_command.h"

#include "cli/deep_run.h"
#include "cli/diagnostics.h"
#include "cli/exit_status.h"
#include "cli/interrupt.h"
#include "cli/picture_run.h"
#include "cli/streamed_render.h"
#include "core/fp_fault.h"
#include "formats/viewer_assets.h"
#include "rows/row_pool.h"
#include "view/single_quoted.h"

#include <cstdio>

namespace moravel::cli {

namespace {

// The plan's rows, from the render driver, as a feed of the run.
FeedOutcome drawRows(const RenderPlan &plan, RowPool &pool, RowWriter &writer, const RowsDone &rowsDone,
                     deep::DeepReport &deepReport)
{
    const StreamOutcome outcome = streamPicture(plan, pool, writer, rowsDone, &stopRequest(), &deepReport);
    // Only a fault carries a message. A completed stream leaves the switch for the default
    // outcome.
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
    if (plan.deep)
        if (const auto problem = deepMemoryProblem(*plan.deep))
            return reportFailure("", *problem);
    return runCommand("", {plan.job.outputFile, plan.job.format}, [&plan] {
        RowPool pool(plan.job.threads);
        // The coarse pass first, so that the estimate of the time left follows the work from the first row.
        PictureJob job = plan.job;
        // A deep plan skips this pass, since its coarse grid is left empty; with empty steps
        // ProgressBar counts every row the same.
        if (!plan.deep)
            job.rowSteps = estimateRowSteps(plan.description.picture, plan.rows, plan.coarse, pool, &stopRequest());
        deep::DeepReport deepReport;
        const int status = writePicture(job, "", [&](RowWriter &writer, const RowsDone &rowsDone) {
            return drawRows(plan, pool, writer, rowsDone, deepReport);
        });
        // The report is filled while the rows are drawn, so it is read only after a successful
        // write.
        if (status == kExitSuccess && plan.deep && !deepReport.anySurvived && plan.description.picture.iterations >= 1)
            toStandardError("moravel-render: " + everyPixelEscapesNote(*plan.deep) + "\n");
        return status;
    });
}

int checkRender(const RenderPlan &plan)
{
    if (plan.deep)
        if (const auto problem = deepMemoryProblem(*plan.deep))
            return reportFailure("", *problem);
    std::string text = planText(plan);
    // No pixel has been drawn here, so the note rests on the set-up's bound instead of a report.
    if (plan.deep && deep::boundThatShowsView(*plan.deep))
        text += "note=" + everyPixelEscapesNote(*plan.deep) + "\n";
    if (plan.job.format == PictureFormat::DeepZoom) {
        const ViewerAssets viewer = findViewerAssets();
        // The text is still unwritten at this point, so a missing viewer leaves no half plan on
        // standard output.
        if (!viewer.folder)
            return reportFailure("", viewer.error);
        text += "viewer=" + shownName(*viewer.folder) + "\n";
    }
    return writeToStandardOutput(text, "the plan");
}

} // namespace moravel::cli
