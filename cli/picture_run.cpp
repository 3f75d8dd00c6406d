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

// A failure that a signal caused (an interrupted call) is the interruption itself.
int failedOrInterrupted(std::string_view context, const std::string &message)
{
    return interruptSignal() != 0 ? kInterrupted : reportFailure(context, message);
}

// The finished picture into its place: the stop request has the last word
// until the new file holds the name, and the old one comes back if it won.
int commitPicture(const PictureJob &job, std::string_view context, PictureOutput &output)
{
    if (interruptSignal() != 0)
        return kInterrupted;
    enterCommit(job.outputFile);
    bool kept = false;
    try {
        kept = output.commit(keepCommit);
    } catch (const PictureWriteError &error) {
        leaveCommit();
        return failedOrInterrupted(context, "Cannot write " + job.outputFile + ": " + error.what());
    }
    leaveCommit();
    return kept ? kExitSuccess : kInterrupted;
}

// The rows through the writer; the file is committed only when all of it is there.
int feedAndCommit(const PictureJob &job, std::string_view context, const RowFeed &feed, PictureOutput &output,
                  std::unique_ptr<RowWriter> writer)
{
    const auto cannotWrite = [&](const PictureWriteError &error) {
        return failedOrInterrupted(context, "Cannot write " + job.outputFile + ": " + error.what());
    };
    ProgressBar bar(std::int32_t(job.info.height), job.info.width, progressStyle(job.quiet), toStandardError);
    FeedOutcome outcome;
    try {
        outcome = feed(*writer, [&bar](std::int32_t rowsDone) { bar.update(rowsDone); });
    } catch (const PictureWriteError &error) {
        bar.finish();
        return cannotWrite(error);
    }
    bar.finish();
    if (outcome.end == FeedOutcome::End::Failed)
        return failedOrInterrupted(context, outcome.message);
    if (outcome.end == FeedOutcome::End::Stopped || interruptSignal() != 0)
        return kInterrupted;

    try {
        writer->finish();
        writer.reset();
    } catch (const PictureWriteError &error) {
        return cannotWrite(error);
    }
    return commitPicture(job, context, output);
}

} // namespace

int writePicture(const PictureJob &job, std::string_view context, const RowFeed &feed)
{
    const std::unique_ptr<PictureOutput> output =
        makePictureOutput(job.outputFile, job.format, OutputChoices{job.tiles});
    try {
        output->open();
    } catch (const PictureWriteError &error) {
        return failedOrInterrupted(context, "Cannot create " + job.outputFile + ": " + error.what());
    } catch (const ViewerNotFoundError &error) {
        return reportFailure(context, error.what());  // says where it was looked for
    }
    std::unique_ptr<RowWriter> writer;
    try {
        writer = output->makeWriter(job.info, job.threads);
    } catch (const PictureWriteError &error) {
        return failedOrInterrupted(context, "Cannot write " + job.outputFile + ": " + error.what());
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
        status = interruptSignal() != 0 ? kInterrupted : reportFailure(context, messageOf(error));
    }
    // On an interrupt the temporary file is gone by now: the program ends by
    // the signal itself, also when the signal came after the picture was
    // written, so that a loop of renders stops.
    if (status == kInterrupted || interruptSignal() != 0)
        return endInterrupted();
    stopCatching();
    return status;
}

} // namespace moravel::cli
