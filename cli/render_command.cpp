#include "cli/render_command.h"

#include "cli/colourise.h"
#include "cli/grey_render.h"
#include "cli/interrupt.h"
#include "cli/picture_file.h"
#include "cli/progress_bar.h"
#include "cli/usage.h"

#include <cstdio>
#include <new>
#include <string>

namespace moravel::cli {

namespace {

bool keepGoing() { return interruptSignal() == 0; }

void toStandardError(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

int fail(const std::string &message)
{
    toStandardError(std::string(kProgramName) + ": " + message + "\n");
    return kExitFailure;
}

int interrupted()
{
    toStandardError(std::string(kProgramName) + ": interrupted, no file written\n");
    return kExitSignalBase + interruptSignal();
}

int exitStatusOf(PictureFile::Outcome outcome, const PictureFile &file)
{
    switch (outcome) {
    case PictureFile::Outcome::Saved: return kExitSuccess;
    case PictureFile::Outcome::Stopped: return interrupted();
    case PictureFile::Outcome::CannotCreate: break;
    }
    return fail("Cannot create file " + file.fileName());
}

int renderColourAndWrite(const RenderOptions &options, PictureFile &file)
{
    GreyPicture grey;
    ProgressBar bar(options.picture.height, !options.quiet && standardErrorIsTerminal(), toStandardError);
    const RenderOutcome rendered = renderGreyPicture(options, grey, [&bar](std::int32_t rowsDone) {
        bar.update(rowsDone);
        return keepGoing();
    });
    bar.finish();
    if (rendered.end == RenderOutcome::End::Fault)
        return fail(fpFaultMessage(rendered.fault));
    if (rendered.end == RenderOutcome::End::Stopped)
        return interrupted();

    if (!options.paint)
        return exitStatusOf(file.write(grey), file);

    ColourPicture colour;
    if (const FpFault fault = colourisePicture(grey, *options.paint, colour); fault != FpFault::None)
        return fail(fpFaultMessage(fault));
    grey = {}; // a quarter of the colour picture's memory, given back before the encoder takes its own
    if (!keepGoing())
        return interrupted();
    return exitStatusOf(file.write(colour), file);
}

} // namespace

int runRender(const RenderOptions &options)
{
    catchInterrupts();
    // Opened first: a folder that cannot take the file is reported before a long render.
    PictureFile file(options.outputFile, options.format, keepGoing);
    try {
        if (!file.open())
            return fail("Cannot create file " + file.fileName());
        return renderColourAndWrite(options, file);
    } catch (const std::bad_alloc &) {
        return fail("Out of system resources");
    } catch (const std::exception &error) {
        return fail(error.what());
    }
}

} // namespace moravel::cli
