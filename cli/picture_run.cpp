#include "cli/picture_run.h"

#include "cli/diagnostics.h"
#include "cli/exit_status.h"
#include "cli/interrupt.h"
#include "cli/progress_bar.h"

#include <memory>

namespace moravel::cli {

namespace {

ProgressStyle progressStyle(bool quiet)
{
    if (quiet)
        return ProgressStyle::Off;
    return standardErrorIsTerminal() ? ProgressStyle::Bar : ProgressStyle::Log;
}

// The rows through the writer; the file is committed only when all of it is there.
int feedAndCommit(const PictureJob &job, std::string_view context, const RowFeed &feed, PictureOutput &output,
                  std::unique_ptr<RowWriter> writer)
{
    const auto cannotWrite = [&](const PictureWriteError &error) {
        return reportFailure(context, "Cannot write " + job.outputFile + ": " + error.what());
    };
    ProgressBar bar(std::int32_t(job.info.height), job.info.width, progressStyle(job.quiet), toStandardError);
    bar.setRowSteps(job.rowSteps);
    FeedOutcome outcome;
    try {
        outcome = feed(*writer, [&bar](std::int32_t rowsDone) { bar.update(rowsDone); });
    } catch (const PictureWriteError &error) {
        bar.finish();
        return cannotWrite(error);
    }
    bar.finish();
    if (outcome.end == FeedOutcome::End::Failed)
        return reportFailure(context, outcome.message);
    if (outcome.end == FeedOutcome::End::Stopped || interruptSignal() != 0)
        return kInterrupted;

    try {
        writer->finish();
        writer.reset();
        // A request that came during the last bytes still wins: no file on an interrupted run.
        if (interruptSignal() != 0)
            return kInterrupted;
        output.commit();
    } catch (const PictureWriteError &error) {
        return cannotWrite(error);
    }
    return kExitSuccess;
}

} // namespace

int writePicture(const PictureJob &job, std::string_view context, const RowFeed &feed)
{
    const std::unique_ptr<PictureOutput> output =
        makePictureOutput(job.outputFile, job.format, OutputChoices{job.tiles});
    try {
        output->open();
    } catch (const PictureWriteError &error) {
        return reportFailure(context, "Cannot create " + job.outputFile + ": " + error.what());
    } catch (const ViewerNotFoundError &error) {
        return reportFailure(context, error.what());  // says where it was looked for
    }
    std::unique_ptr<RowWriter> writer;
    try {
        writer = output->makeWriter(job.info, job.threads);
    } catch (const PictureWriteError &error) {
        return reportFailure(context, "Cannot write " + job.outputFile + ": " + error.what());
    }
    return feedAndCommit(job, context, feed, *output, std::move(writer));
}

int runCommand(std::string_view context, const std::function<int()> &command)
{
    catchInterrupts();
    int status = kExitFailure;
    try {
        status = command();
    } catch (const std::exception &error) {
        status = reportFailure(context, messageOf(error));
    }
    // On an interrupt the temporary file is gone by now: the program ends by the signal itself.
    return status == kInterrupted ? endInterrupted() : status;
}

} // namespace moravel::cli
