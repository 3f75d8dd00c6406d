#include "cli/render_command.h"

#include "cli/diagnostics.h"
#include "cli/interrupt.h"
#include "cli/picture_destination.h"
#include "cli/progress_bar.h"
#include "cli/streamed_render.h"
#include "cli/usage.h"

#include <cstdio>
#include <functional>
#include <string>

namespace moravel::cli {

namespace {

int fail(const std::string &message) { return reportFailure("", message); }

// What renderAndWrite returns when a signal stopped it, for runRender to end
// by the signal once the file is gone.
constexpr int kInterrupted = -1;

int interrupted() { return kInterrupted; }

ProgressStyle progressStyle(const RenderOptions &options)
{
    if (options.quiet)
        return ProgressStyle::Off;
    return standardErrorIsTerminal() ? ProgressStyle::Bar : ProgressStyle::Log;
}

// The picture into the writer; what it writes is committed only when all of it is.
int renderAndWrite(const RenderOptions &options, int threads, std::unique_ptr<RowWriter> writer,
                   const std::function<void()> &commit)
{
    const PictureParams &p = options.picture;
    const RowRange rows = rowsOf(options);
    ProgressBar bar(rows.last - rows.first, p.width, progressStyle(options), toStandardError);
    StreamOutcome outcome;
    {
        RowPool pool(threads);
        try {
            outcome = streamPicture(options, pool, *writer, [&bar](std::int32_t rowsDone) { bar.update(rowsDone); },
                                    &stopRequest());
        } catch (const PictureWriteError &error) {
            bar.finish();
            return fail("Cannot write " + options.outputFile + ": " + error.what());
        }
    }
    bar.finish();
    if (outcome.end == StreamOutcome::End::Fault)
        return fail(fpFaultMessage(outcome.fault));
    if (outcome.end == StreamOutcome::End::Stopped || interruptSignal() != 0)
        return interrupted();

    try {
        writer->finish();
        writer.reset();
        // A request that came during the last bytes still wins: no file on an interrupted run.
        if (interruptSignal() != 0)
            return interrupted();
        commit();
    } catch (const PictureWriteError &error) {
        return fail("Cannot write " + options.outputFile + ": " + error.what());
    }
    return kExitSuccess;
}

// The rows this run writes, with the parameters, which travel with the
// picture (a bitmap has no place for them).
PictureInfo pictureInfo(const RenderOptions &options)
{
    const RowRange rows = rowsOf(options);
    return {options.picture.width, rows.last - rows.first, layoutFor(options),
            descriptionText(descriptionOf(options))};
}

int renderInto(const RenderOptions &options, int threads)
{
    PictureDestination destination(options.outputFile, options.format, options.tileFormat, descriptionOf(options));
    if (const auto problem = destination.open())
        return fail(*problem);
    std::unique_ptr<RowWriter> writer;
    try {
        writer = destination.makeWriter(pictureInfo(options), threads);
    } catch (const PictureWriteError &error) {
        return fail("Cannot write " + options.outputFile + ": " + error.what());
    }
    return renderAndWrite(options, threads, std::move(writer), [&destination] { destination.commit(); });
}

} // namespace

int runRender(const RenderOptions &options)
{
    catchInterrupts();
    int status = kExitFailure;
    try {
        const int threads = options.threads.value_or(rowThreadsFromEnvironment());
        status = renderInto(options, threads);
    } catch (const std::exception &error) {
        status = fail(messageOf(error));
    }
    // On an interrupt the temporary file is gone by now: the program ends by the signal itself.
    return status == kInterrupted ? endInterrupted() : status;
}

} // namespace moravel::cli
