#include "cli/picture_run.h"

#include "cli/diagnostics.h"
#include "cli/exit_status.h"
#include "cli/interrupt.h"
#include "cli/progress_bar.h"
#include "files/output_file.h"
#include "files/scratch_folder.h"

#include <memory>
#include <optional>

namespace moravel::cli {

namespace {

// The image library's folder for this run, while a command that needs one runs.
const ScratchFolder *g_scratch = nullptr;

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
        return failedOrInterrupted(context, "Cannot write " + shownName(job.outputFile) + ": " + error.what());
    }
    leaveCommit();
    return kept ? kExitSuccess : kInterrupted;
}

// The rows through the writer; the file is committed only when all of it is there.
int feedAndCommit(const PictureJob &job, std::string_view context, const RowFeed &feed, PictureOutput &output,
                  std::unique_ptr<RowWriter> writer)
{
    const auto cannotWrite = [&](const PictureWriteError &error) {
        return failedOrInterrupted(context, "Cannot write " + shownName(job.outputFile) + ": " + error.what());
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
        return failedOrInterrupted(context, "Cannot create " + shownName(job.outputFile) + ": " + error.what());
    } catch (const ViewerNotFoundError &error) {
        return reportFailure(context, error.what());  // says where it was looked for
    }
    reportLeftovers(context, output->leftovers());
    std::unique_ptr<RowWriter> writer;
    try {
        // The room for the writer's temporary files, before it starts: a
        // full TMPDIR or a file size limit is an error now, not a library's
        // failure half-way.
        if (g_scratch)
            g_scratch->ensureRoom(temporaryFiles(job.format, job.info, isWrittenDirectly(job.outputFile)));
        writer = output->makeWriter(job.info, job.threads);
    } catch (const PictureWriteError &error) {
        return failedOrInterrupted(context, "Cannot write " + shownName(job.outputFile) + ": " + error.what());
    }
    return feedAndCommit(job, context, feed, *output, std::move(writer));
}

namespace {

// The command with its scratch folder, when its format needs one.
int runWithScratch(std::string_view context, const CommandOutput &output, const std::function<int()> &command)
{
    std::optional<ScratchFolder> scratch;
    if (needsTemporaryFolder(output.format, output.file)) {
        try {
            scratch.emplace();
        } catch (const PictureWriteError &error) {
            return reportFailure(context, "Cannot write " + shownName(output.file) + ": " + error.what());
        }
        reportLeftovers(context, scratch->leftovers());
    }
    g_scratch = scratch ? &*scratch : nullptr;
    struct Forget {
        std::optional<ScratchFolder> &scratch;
        int status = kExitFailure;  // also when the command throws
        ~Forget()
        {
            g_scratch = nullptr;
            // A save the library could not finish goes on making its files.
            if (scratch && status != kExitSuccess)
                scratch->keepUntilTheEnd();
        }
    } forget{scratch};
    forget.status = command();
    return forget.status;
}

} // namespace

int runCommand(std::string_view context, const CommandOutput &output, const std::function<int()> &command)
{
    catchInterrupts();
    int status = kExitFailure;
    try {
        status = runWithScratch(context, output, command);
    } catch (const std::exception &error) {
        status = interruptSignal() != 0 ? kInterrupted : reportFailure(context, messageOf(error));
    }
    // On an interrupt the temporary files are gone by now, but for what a
    // save the library could not finish may still write into: that goes
    // while a second signal would still clean up too. Then the default
    // actions, and the program ends by the signal itself, also when the
    // signal came after the picture was written, so that a loop of renders
    // stops.
    if (status == kInterrupted || interruptSignal() != 0) {
        removeWhatIsLeftForTheEnd();
        stopCatching();
        return endInterrupted();
    }
    // The default actions: a signal from now on ends the program by itself,
    // and one that came before is seen below.
    stopCatching();
    if (interruptSignal() != 0)
        return endInterrupted();
    return status;
}

} // namespace moravel::cli
