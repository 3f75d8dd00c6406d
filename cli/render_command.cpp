#include "cli/render_command.h"

#include "cli/colourise.h"
#include "cli/deep_zoom_poster.h"
#include "cli/grey_render.h"
#include "cli/interrupt.h"
#include "cli/picture_file.h"
#include "cli/progress_bar.h"
#include "cli/usage.h"
#include "cli/viewer_assets.h"

#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <vector>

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

// Where the picture goes: one file, or a Deep Zoom poster.
struct Output {
    PictureFile *file = nullptr;
    DeepZoomPoster *poster = nullptr;
};

// The rows of a finished picture into the poster's pyramid, 8-bit grey or R, G, B.
int writePoster(DeepZoomPoster &poster, const GreyPicture *grey, const ColourPicture *colour)
{
    const std::int32_t width = grey ? grey->width : colour->width;
    const std::int32_t height = grey ? grey->height : colour->height;
    std::vector<std::uint8_t> rgb(colour ? std::size_t(width) * 3 : 0);
    for (std::int32_t y = 0; y < height; ++y) {
        if (!keepGoing())
            return interrupted();
        if (grey) {
            poster.rows().writeRow(grey->row(y));
            continue;
        }
        const std::uint32_t *pixels = colour->row(y);
        for (std::int32_t x = 0; x < width; ++x) {
            rgb[std::size_t(x) * 3] = std::uint8_t(pixels[x] >> 16);
            rgb[std::size_t(x) * 3 + 1] = std::uint8_t(pixels[x] >> 8);
            rgb[std::size_t(x) * 3 + 2] = std::uint8_t(pixels[x]);
        }
        poster.rows().writeRow(rgb.data());
    }
    poster.commit();
    return keepGoing() ? kExitSuccess : interrupted();
}

int write(const Output &output, const GreyPicture &grey)
{
    if (output.poster)
        return writePoster(*output.poster, &grey, nullptr);
    return exitStatusOf(output.file->write(grey), *output.file);
}

int write(const Output &output, const ColourPicture &colour)
{
    if (output.poster)
        return writePoster(*output.poster, nullptr, &colour);
    return exitStatusOf(output.file->write(colour), *output.file);
}

int renderColourAndWrite(const RenderOptions &options, const Output &output)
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
        return write(output, grey);

    ColourPicture colour;
    if (const FpFault fault = colourisePicture(grey, *options.paint, colour); fault != FpFault::None)
        return fail(fpFaultMessage(fault));
    grey = {}; // a quarter of the colour picture's memory, given back before the encoder takes its own
    if (!keepGoing())
        return interrupted();
    return write(output, colour);
}

} // namespace

int runRender(const RenderOptions &options)
{
    catchInterrupts();
    try {
        if (options.format == OutputFormat::DeepZoom) {
            // Looked for first: a missing viewer is reported before a long render.
            const ViewerAssets viewer = findViewerAssets();
            if (!viewer.folder)
                return fail(viewer.error);
            DeepZoomPoster poster(options.outputFile, options.tileFormat, descriptionOf(options), *viewer.folder);
            poster.open(options.paint ? PixelLayout::Rgb : PixelLayout::Grey);
            return renderColourAndWrite(options, {nullptr, &poster});
        }
        // Opened first: a folder that cannot take the file is reported before a long render.
        PictureFile file(options.outputFile, options.format, keepGoing);
        if (!file.open())
            return fail("Cannot create file " + file.fileName());
        return renderColourAndWrite(options, {&file, nullptr});
    } catch (const std::bad_alloc &) {
        return fail("Out of system resources");
    } catch (const std::exception &error) {
        return fail(error.what());
    }
}

} // namespace moravel::cli
