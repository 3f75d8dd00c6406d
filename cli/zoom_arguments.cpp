/*
 * Turns the arguments of a zoom video into one checked ZoomOptions, or into a result that asks for
 * help or carries an error. The arguments are first applied to a ZoomArguments by table lookup; if
 * they name a --from file, a second ZoomArguments is filled from that file and the same arguments
 * are applied again over it. Only then are the defaults filled in and the rules that span several
 * options tested. The helpers hand back an error text or nothing, and the first error ends the
 * parse.
 */
#include "cli/zoom_arguments.h"

#include "files/output_file.h"
#include "formats/picture_writer.h"
#include "rows/row_painter.h"
#include "rows/row_pool.h"
#include "video/location_file.h"
#include "video/zoom_path.h"
#include "view/single_quoted.h"
#include "view/strict_number.h"
#include "deep/deep_setup.h"

#include <array>
#include <charconv>
#include <variant>

namespace moravel::cli {

namespace {

using Values = std::span<const std::string_view>;
using Error = std::optional<std::string>;

// What the command line says, before --from's file is laid under it.
struct ZoomArguments {
    RenderOptions render;               // the picture's options, shared with a render
    // Left unset until given, so that parseZoomArguments can let the start's default depend on the
    // end.
    std::optional<std::int32_t> startIterations, endIterations;
    std::int32_t fps = 30;
    // At most one of seconds and doublingsPerSecond is set, since each option's rule clears the
    // other; with neither, the dive runs at one doubling a second.
    std::optional<double> seconds;
    std::optional<double> doublingsPerSecond;
    std::int32_t supersample = 2;
    bool exactFrames = false;
    std::optional<std::string> folder;
    std::optional<std::string> keyframes;  // "K-L" or "K", checked once the path is known
    std::optional<std::string> fromFile;
    std::optional<std::string> output;
};

using ApplyToZoom = Error (*)(Values values, ZoomArguments &arguments);

// applyArguments hands apply a span of exactly valueCount values, so the rules index v[0] and v[1]
// without a size test.
struct ZoomRule {
    std::string_view name;
    std::size_t valueCount;
    ApplyToZoom apply;
};

Error positiveInteger(std::string_view option, std::string_view text, std::int32_t most, std::int32_t &target)
{
    const auto value = parseInt32(text);
    if (!value || *value < 1 || *value > most)
        return "invalid value " + singleQuoted(text) + " for " + std::string(option) + " (a whole number from 1 to "
               + std::to_string(most) + ")";
    target = *value;
    return std::nullopt;
}

Error positiveReal(std::string_view option, std::string_view text, std::optional<double> &target)
{
    const auto value = parseReal(text);
    // Written as negated comparisons so that a NaN, for which both are false, is refused like a
    // number out of range.
    if (!value || !(*value > 0) || !(*value < 1e9))
        return "invalid value " + singleQuoted(text) + " for " + std::string(option)
               + " (a number above 0 and below 1e9)";
    target = *value;
    return std::nullopt;
}

const ZoomRule kZoomRules[] = {
    {"--iterations", 2, [](Values v, ZoomArguments &a) -> Error {
         // Both numbers are parsed into locals first, so a bad END does not leave START stored.
         // START may be larger than END: their order is not tested here.
         std::int32_t start = 0, end = 0;
         if (Error e = positiveInteger("--iterations", v[0], 2147483647, start))
             return e;
         if (Error e = positiveInteger("--iterations", v[1], 2147483647, end))
             return e;
         a.startIterations = start;
         a.endIterations = end;
         return std::nullopt;
     }},
    {"--fps", 1, [](Values v, ZoomArguments &a) { return positiveInteger("--fps", v[0], video::kMaxFps, a.fps); }},
    {"--seconds", 1, [](Values v, ZoomArguments &a) {
         // The later of --seconds and --doublings-per-second wins: '--seconds 10
         // --doublings-per-second 2' ends with seconds unset and a rate of 2.
         a.doublingsPerSecond.reset();
         return positiveReal("--seconds", v[0], a.seconds);
     }},
    {"--doublings-per-second", 1, [](Values v, ZoomArguments &a) {
         a.seconds.reset();
         return positiveReal("--doublings-per-second", v[0], a.doublingsPerSecond);
     }},
    {"--supersample", 1, [](Values v, ZoomArguments &a) {
         return positiveInteger("--supersample", v[0], video::kMaxSupersample, a.supersample);
     }},
    {"--exact-frames", 0, [](Values, ZoomArguments &a) -> Error {
         a.exactFrames = true;
         return std::nullopt;
     }},
    {"--folder", 1, [](Values v, ZoomArguments &a) -> Error {
         // keyframePath joins the folder and the file name with '/', so an empty name would point
         // at the root directory.
         if (v[0].empty())
             return std::string("an empty name for --folder");
         a.folder = std::string(v[0]);
         return std::nullopt;
     }},
    {"--keyframes", 1, [](Values v, ZoomArguments &a) -> Error {
         a.keyframes = std::string(v[0]);
         return std::nullopt;
     }},
    {"--from", 1, [](Values v, ZoomArguments &a) -> Error {
         a.fromFile = std::string(v[0]);
         return std::nullopt;
     }},
    {"-o", 1, [](Values v, ZoomArguments &a) -> Error {
         a.output = std::string(v[0]);
         return std::nullopt;
     }},
};

// The render's options that a zoom video takes too.
constexpr std::string_view kSharedOptions[] = {"--kind",  "--center", "--zoom",    "--reference", "--escape",
                                               "--steps", "--c",      "--size",    "--paint",     "--threads",
                                               "--quiet", "--check"};

// A name outside this list counts as unknown even where renderOptionValues knows it, which keeps
// the render's other options out of a zoom.
bool isShared(std::string_view name)
{
    for (const std::string_view shared : kSharedOptions)
        if (shared == name)
            return true;
    return false;
}

ParsedCommandLine reject(std::string error)
{
    ParsedCommandLine result;
    result.action = ParsedCommandLine::Action::Reject;
    result.error = "zoom: " + std::move(error);
    return result;
}

// The arguments applied in order; the first problem, or none.
Error applyArguments(std::span<const std::string_view> arguments, ZoomArguments &zoom, bool &help)
{
    std::size_t next = 0;
    while (next < arguments.size()) {
        const std::string_view argument = arguments[next++];
        // Takes effect at once: an error before --help is still told, while what follows it is not
        // looked at.
        if (argument == "--help") {
            help = true;
            return std::nullopt;
        }
        const ZoomRule *rule = nullptr;
        for (const ZoomRule &candidate : kZoomRules)
            if (candidate.name == argument)
                rule = &candidate;
        // renderOptionValues is asked only about names on the shared list; a rule of the zoom's
        // own would win over a shared option of the same name.
        const std::optional<std::size_t> shared = isShared(argument) ? renderOptionValues(argument) : std::nullopt;
        if (!rule && !shared)
            return (argument.starts_with('-') ? "unknown option " : "unexpected argument ") + singleQuoted(argument);
        const std::size_t count = rule ? rule->valueCount : *shared;
        if (arguments.size() - next < count)
            return "option " + singleQuoted(argument) + " needs "
                   + (count == 1 ? std::string("an argument") : std::to_string(count) + " arguments");
        const Values values = arguments.subspan(next, count);
        next += count;
        if (Error error = rule ? rule->apply(values, zoom) : applyRenderOption(argument, values, zoom.render))
            return error;
    }
    return std::nullopt;
}

// The target and the picture's parameters that --from's file gives.
Error layFrom(const std::string &file, const DescriptionReader &readDescriptionFrom, ZoomArguments &zoom)
{
    // The file's name decides how it is read. A location gives the kind, the target and perhaps an
    // iteration count; the paint and the rest keep the values that zoom came with.
    if (video::isLocationFileName(file)) {
        const video::LocationReading reading = video::readLocationFile(file);
        if (!reading.location)
            return "cannot read the location " + singleQuotedName(file) + ": " + reading.problem + " (--from)";
        zoom.render.picture.kind = reading.location->kind;
        zoom.render.deep = reading.location->location;
        if (reading.location->iterations)
            zoom.endIterations = *reading.location->iterations;
        return std::nullopt;
    }
    const DescriptionFromFile read = readDescriptionFrom(file);
    if (!read.description)
        return read.error + " (--from)";
    if (!read.description->deep)
        return "a zoom video dives into a deep view: " + singleQuotedName(file)
               + " is a picture of --view bounds, not of --center and --zoom (--from)";
    // The whole picture is taken over, size included, and the caller resets the size afterwards.
    // The iterations also go to endIterations, because the video takes its count from there.
    zoom.render.picture = read.description->picture;
    zoom.render.paint = read.description->paint;
    zoom.render.deep = read.description->deep;
    zoom.endIterations = read.description->picture.iterations;
    return std::nullopt;
}

// "K-L" or "K" with 0 <= K <= L <= last.
std::optional<KeyframeRange> keyframeRange(std::string_view text, std::int64_t last)
{
    // from_chars must use up all the digits, so '3x', an empty text and a second dash are refused,
    // as is a number too large for 64 bits.
    const auto number = [](std::string_view digits) -> std::optional<std::int64_t> {
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error != std::errc() || end != digits.data() + digits.size() || digits.empty() || value < 0)
            return std::nullopt;
        return value;
    };
    // Without a dash, substr(0, npos) is the whole text and stands for both ends: '4' gives 4 to
    // 4, '2-7' gives 2 to 7. '-7' and '2-' leave one side empty and are refused.
    const std::size_t dash = text.find('-');
    const auto first = number(text.substr(0, dash));
    const auto end = dash == std::string_view::npos ? first : number(text.substr(dash + 1));
    if (!first || !end || *first > *end || *end > last)
        return std::nullopt;
    return KeyframeRange{*first, *end};
}

std::string withoutTrailingSlashes(std::string name)
{
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    return name;
}

// The output's name without a final ".mp4" or ".mkv".
std::string stemOf(const std::string &output, video::VideoFormat format)
{
    const std::string name = withoutTrailingSlashes(output);
    // The other formats' names end in four characters, '.mp4' or '.mkv', and the format was read
    // from this name before the call: 'dive.mp4' gives 'dive'. A folder 'frames/' has no ending to
    // cut and gives 'frames'.
    return format == video::VideoFormat::PngFrames ? name : name.substr(0, name.size() - 4);
}

} // namespace

ParsedCommandLine parseZoomArguments(std::span<const std::string_view> arguments,
                                     const DescriptionReader &readDescriptionFrom)
{
    ZoomArguments zoom;
    zoom.render.picture.kind = kMandelbrot2;
    zoom.render.picture.width = 1280;
    zoom.render.picture.height = 720;
    bool help = false;
    // A first pass over the command line alone, which finds --from and --help and tells wrong
    // options before the --from file is opened.
    if (Error error = applyArguments(arguments, zoom, help))
        return reject(std::move(*error));
    if (help) {
        ParsedCommandLine result;
        result.action = ParsedCommandLine::Action::ShowHelp;
        return result;
    }
    if (!zoom.output)
        return reject("no output given (-o VIDEO.mp4, VIDEO.mkv or FOLDER/)");
    const auto format = video::videoFormatForName(*zoom.output);
    if (!format)
        return reject("unknown video format for " + singleQuotedName(*zoom.output)
                      + " (the name must end in .mp4, .mkv, or '/' for a folder of PNG frames)");
    if (isWrittenDirectly(withoutTrailingSlashes(*zoom.output)))
        return reject("a video is written into a file or a folder, not a device or a FIFO ("
                      + singleQuotedName(*zoom.output) + ")");
    if (zoom.fromFile) {
        // The file's parameters first, the command line's over them.
        ZoomArguments laid;
        laid.render.picture.kind = kMandelbrot2;
        laid.render.picture.width = 1280;
        laid.render.picture.height = 720;
        if (Error error = layFrom(*zoom.fromFile, readDescriptionFrom, laid))
            return reject(std::move(*error));
        // The file's size is not the video's: the video's default stays unless given.
        laid.render.picture.width = 1280;
        laid.render.picture.height = 720;
        // The same arguments went through the first pass without an error, so the result is not
        // looked at. --from is stored again but not followed a second time.
        applyArguments(arguments, laid, help);
        zoom = std::move(laid);
    }
    if (zoom.render.viewGiven)
        return reject("--view is not a zoom video's target: give --center and --zoom");
    if (!zoom.render.deep || (!zoom.fromFile && !zoom.render.centreOrZoomGiven))
        return reject("no target given: --center RE IM and --zoom Z, or --from a deep picture or a location (.txt)");

    const RenderOptions &render = zoom.render;
    video::ZoomDescription d;
    d.kind = render.picture.kind;
    d.re_c = render.picture.re_c;
    d.im_c = render.picture.im_c;
    d.target = *render.deep;
    // With nothing given the count runs from 100 to 1000. The default start does not exceed the
    // end: an end of 50 makes the start 50 too.
    d.endIterations = zoom.endIterations.value_or(1000);
    d.startIterations = zoom.startIterations.value_or(std::min(100, d.endIterations));
    d.paint = render.paint;
    d.width = render.picture.width;
    d.height = render.picture.height;
    d.fps = zoom.fps;
    d.supersample = zoom.supersample;
    d.exactFrames = zoom.exactFrames;

    // The dive: at least one doubling, every keyframe one the arithmetic draws.
    if (d.target.zoom.isZero() || d.target.zoom.negative || video::doublingsTo(d.target.zoom) < 1)
        return reject("the zoom must be above 1: a zoom video dives from the whole set into the target");
    // With the default size and a supersample of 2 the factor is 4 and a keyframe is 5120x2880;
    // exact frames use 2 and 2560x1440. The products below are taken in 64 bits so that a large
    // size cannot wrap before it is compared.
    const std::int64_t factor = d.exactFrames ? d.supersample : 2 * d.supersample;
    if (std::int64_t(d.width) * factor > kMaxPictureSide || std::int64_t(d.height) * factor > kMaxPictureSide)
        return reject("size " + std::to_string(d.width) + "x" + std::to_string(d.height) + " too large: its "
                      + (d.exactFrames ? "frames are drawn at " : "keyframes are ") + std::to_string(factor)
                      + " times it, at most " + std::to_string(kMaxPictureSide) + " pixels a side");
    if (auto problem = video::videoSizeProblem(*format, d.width, d.height))
        return reject("size " + std::to_string(d.width) + "x" + std::to_string(d.height) + " cannot be encoded in "
                      + singleQuotedName(*zoom.output) + ": " + *problem);
    // Both ends of the dive are set up on trial: first the target itself, then the first keyframe,
    // whose zoom is the target's halved once for every doubling. Both get the end's iteration
    // count, and nothing is drawn.
    for (const bool first : {false, true}) {
        deep::DeepView view = deep::deepView(render.picture, d.target);
        view.iterations = d.endIterations;
        view.width = std::int32_t(d.width * factor);
        view.height = std::int32_t(d.height * factor);
        if (first) {
            const std::optional<deep::DecimalNumber> zoomAt =
                video::halved(d.target.zoom, video::doublingsTo(d.target.zoom));
            if (!zoomAt)
                return reject("the zoom is too deep for a video: the first keyframe's zoom would need more than "
                              + std::to_string(deep::kMaxDecimalCharacters) + " characters");
            view.location.zoom = *zoomAt;
        }
        const auto setup = deep::setUpDeepView(view);
        if (const auto *problem = std::get_if<std::string>(&setup))
            return reject("the deep view cannot be drawn: " + *problem);
    }
    const std::int64_t doublings = video::doublingsTo(d.target.zoom);

    // The frames: F = round(seconds * fps), the seconds given or M / R.
    const double seconds = zoom.seconds ? *zoom.seconds : double(doublings) / zoom.doublingsPerSecond.value_or(1.0);
    // Half is added here and the fraction cut off below, which rounds: 10 doublings at 2 a second
    // last 5 seconds, at 30 fps 150.5, cut to 150 frames.
    const double frames = seconds * double(d.fps) + 0.5;
    // Compared as a double, before the cast, because a value outside int32 has no defined
    // conversion; the negated form refuses a NaN as well.
    if (!(frames < double(video::kMaxFrames) + 1))
        return reject("too long a video: at most " + std::to_string(video::kMaxFrames) + " frames");
    d.frames = std::int32_t(frames);
    // exactFrameDescription passes frames - 1 to raisedByFraction, which would be 0 for a single
    // frame.
    if (d.frames < 2)
        return reject("too short a video: " + exactRealText(seconds) + " seconds at " + std::to_string(d.fps)
                      + " frames a second is fewer than two frames");

    if (d.paint && LevelColours(*d.paint).anyFaults())
        return reject("the paint " + exactRealText(d.paint->red) + " " + exactRealText(d.paint->green) + " "
                      + exactRealText(d.paint->blue) + " cannot colour every grey level (a channel leaves the "
                      "64-bit integers)");

    ZoomOptions options;
    options.description = d;
    options.output = *zoom.output;
    options.format = *format;
    // For 'dive.mp4' the folder is 'dive.keyframes' and the manifest 'dive.mp4.sha256'; for
    // 'frames/' they are 'frames.keyframes' and 'frames.sha256', beside the folder and not inside
    // it.
    options.folder = zoom.folder ? *zoom.folder : stemOf(*zoom.output, *format) + ".keyframes";
    options.manifest = withoutTrailingSlashes(*zoom.output) + ".sha256";
    if (zoom.keyframes) {
        if (d.exactFrames)
            return reject("--keyframes draws keyframes, and --exact-frames draws none");
        // The last keyframe's index is the number of doublings, so a dive of 10 doublings takes K
        // and L from 0 to 10.
        options.keyframes = keyframeRange(*zoom.keyframes, doublings);
        if (!options.keyframes)
            return reject("invalid keyframes " + singleQuoted(*zoom.keyframes) + " for --keyframes (K or K-L with 0 <= K <= L <= "
                          + std::to_string(doublings) + ", the last keyframe)");
    }
    // A --threads on the command line wins over the environment's count.
    options.threads = render.threads.value_or(rowThreadsFromEnvironment());
    options.quiet = render.quiet;
    options.checkOnly = render.checkOnly;

    ParsedCommandLine result;
    result.action = ParsedCommandLine::Action::Zoom;
    result.zoom = std::move(options);
    return result;
}

} // namespace moravel::cli
