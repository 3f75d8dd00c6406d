// How true the time left of moravel-render's progress is: one render, as
// moravel-render runs it (the coarse pass, then the rows through the run
// skeleton into the file), with the time every row was committed. Prints,
// at 10 %, 25 %, 50 % and 75 % of the whole run's time, the time left that
// the progress bar shows then (by the work, and by the rows as it was
// before), against the time the run really had left, and what the coarse
// pass cost.
//
//   moravel_progress_estimate RENDER_OPTION... -o FILE
//
// The options are moravel-render's (without --quiet); PROGRESS_CURVE=FILE
// also writes every row's commit time and estimated share of the work. Not
// a test: the figures depend on the machine and what else runs on it.

#include "cli/argument_parser.h"
#include "cli/interrupt.h"
#include "cli/picture_run.h"
#include "cli/progress_bar.h"
#include "cli/render_plan.h"
#include "cli/streamed_render.h"
#include "cli/time_left.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace moravel;
using namespace moravel::cli;
using Clock = std::chrono::steady_clock;

namespace {

double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

} // namespace

int main(int argc, char **argv)
{
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const ParsedCommandLine command = parseArguments(arguments);
    if (command.action != ParsedCommandLine::Action::Render || command.options.quiet) {
        std::fprintf(stderr, "usage: moravel_progress_estimate RENDER_OPTION... -o FILE (no --quiet)%s%s\n",
                     command.error.empty() ? "" : ": ", command.error.c_str());
        return 2;
    }
    const Clock::time_point start = Clock::now();
    const RenderPlan plan = planRender(command.options);
    RowPool pool(plan.job.threads);
    PictureJob job = plan.job;
    job.rowSteps = estimateRowSteps(plan.description.picture, plan.rows, plan.coarse, pool);
    const Clock::time_point coarseDone = Clock::now();
    job.quiet = true;  // the figures come from the times below, not from the bar

    std::vector<Clock::time_point> committed;  // committed[i]: when rows [0, i] were all there
    committed.reserve(std::size_t(job.info.height));
    Clock::time_point barStart;
    const int status = writePicture(job, "", [&](RowWriter &writer, const RowsDone &rowsDone) {
        barStart = Clock::now();
        const StreamOutcome outcome =
            streamPicture(plan, pool, writer, [&](std::int32_t done) {
                committed.push_back(Clock::now());
                rowsDone(done);
            }, &stopRequest());
        return outcome.end == StreamOutcome::End::Completed ? FeedOutcome{}
                                                            : FeedOutcome{FeedOutcome::End::Failed, "did not complete"};
    });
    const Clock::time_point end = Clock::now();
    if (status != 0)
        return 1;

    const double total = secondsBetween(start, end);
    // PROGRESS_CURVE=FILE: every row's "row seconds-since-the-start share-of-the-steps", for a closer look.
    if (const char *curve = std::getenv("PROGRESS_CURVE")) {
        if (std::FILE *out = std::fopen(curve, "w")) {
            for (std::size_t i = 0; i < committed.size(); ++i)
                std::fprintf(out, "%zu %.4f %.6f\n", i + 1, secondsBetween(start, committed[i]),
                             job.rowSteps.empty() ? 0.0 : job.rowSteps[i + 1] / job.rowSteps.back());
            std::fclose(out);
        }
    }
    std::printf("%s: %dx%d, %d threads, coarse pass %dx%d\n", plan.job.outputFile.c_str(), int(job.info.width),
                int(job.info.height), plan.job.threads, plan.coarse.width, plan.coarse.height);
    std::printf("whole run %.2f s, coarse pass %.3f s (%.2f %%), after the last row %.2f s\n", total,
                secondsBetween(start, coarseDone), 100 * secondsBetween(start, coarseDone) / total,
                secondsBetween(committed.back(), end));
    std::printf("%8s %10s %14s %8s %14s %8s\n", "at", "truth", "by the work", "error", "by the rows", "error");
    for (const double at : {0.10, 0.25, 0.50, 0.75}) {
        const Clock::time_point when = start + std::chrono::duration_cast<Clock::duration>(
                                                   std::chrono::duration<double>(at * total));
        // The bar at that moment: every row committed by then recorded as it
        // was, the time since the bar started.
        std::size_t done = 0;
        TimeLeftEstimate estimate(job.rowSteps, job.info.width);
        while (done < committed.size() && committed[done] <= when) {
            ++done;
            estimate.record(std::int32_t(done), secondsBetween(barStart, committed[done - 1]));
        }
        const double elapsed = secondsBetween(barStart, when);
        const double truth = secondsBetween(when, end);
        const auto leftText = [&](std::optional<double> left) {
            if (!left)
                return std::string("           -        -");
            char text[64];
            std::snprintf(text, sizeof text, "%12.2f s %+7.1f%%", *left, 100 * (*left / truth - 1));
            return std::string(text);
        };
        const std::optional<double> byWork =
            job.rowSteps.empty() ? std::nullopt : estimate.secondsLeft(std::int32_t(done), elapsed);
        std::optional<double> byRows;  // as the progress told it before it knew the steps
        if (done > 0)
            byRows.emplace(elapsed * double(committed.size() - done) / double(done));
        std::printf("%7.0f%% %8.2f s %s %s\n", 100 * at, truth, leftText(byWork).c_str(), leftText(byRows).c_str());
    }
    return 0;
}
