#include "cli/argument_parser.h"

#include "cli/diagnostics.h"
#include "cli/picture_part.h"
#include "cli/picture_size.h"
#include "view/strict_number.h"

#include <array>
#include <functional>
#include <optional>

namespace moravel::cli {

namespace {

using Values = std::span<const std::string_view>;
// An option's effect on the options, or the error line when a value is bad.
using Apply = std::function<std::optional<std::string>(Values values, RenderOptions &options)>;

struct OptionRule {
    std::string_view name;
    std::size_t valueCount;
    Apply apply;
};

// Reads values[i] into *targets[i]; the first one that is not a number is the error.
template <std::size_t N>
std::optional<std::string> readReals(std::string_view option, Values values, const std::array<double *, N> &targets)
{
    for (std::size_t i = 0; i < N; ++i) {
        const auto value = parseReal(values[i]);
        if (!value)
            return "invalid number " + quoted(values[i]) + " for " + std::string(option);
        *targets[i] = *value;
    }
    return std::nullopt;
}

std::optional<TileFormat> tileFormatNamed(std::string_view name)
{
    if (name == "png")
        return TileFormat::Png;
    if (name == "jpeg")
        return TileFormat::Jpeg;
    return std::nullopt;
}

std::string unknownTileFormat(std::string_view name)
{
    return "unknown tile format " + quoted(name) + " for --tile-format (png or jpeg)";
}

const std::array<OptionRule, 13> &optionRules()
{
    static const std::array<OptionRule, 13> rules{{
        {"--kind", 1,
         [](Values v, RenderOptions &o) -> std::optional<std::string> {
             const auto kind = kindNamed(v[0]);
             if (!kind)
                 return "unknown kind " + quoted(v[0]) + " for --kind (julia, mandelbrot2 or mandelbrot3)";
             o.picture.kind = *kind;
             return std::nullopt;
         }},
        {"--view", 4,
         [](Values v, RenderOptions &o) {
             return readReals<4>("--view", v, {&o.picture.re_min, &o.picture.re_max, &o.picture.im_min, &o.picture.im_max});
         }},
        {"--c", 2, [](Values v, RenderOptions &o) { return readReals<2>("--c", v, {&o.picture.re_c, &o.picture.im_c}); }},
        {"--iterations", 1,
         [](Values v, RenderOptions &o) -> std::optional<std::string> {
             const auto iterations = parseInt32(v[0]);
             if (!iterations)
                 return "invalid iteration count " + quoted(v[0])
                        + " (a whole number from -2147483648 to 2147483647)";
             o.picture.iterations = *iterations;
             return std::nullopt;
         }},
        {"--size", 1,
         [](Values v, RenderOptions &o) -> std::optional<std::string> {
             const auto size = parsePictureSize(v[0]);
             if (!size)
                 return "invalid size " + quoted(v[0]) + " (WIDTHxHEIGHT, 1 to "
                        + std::to_string(kMaxPictureSide) + " pixels a side)";
             o.picture.width = size->width;
             o.picture.height = size->height;
             return std::nullopt;
         }},
        {"--paint", 3,
         [](Values v, RenderOptions &o) {
             PaintFactors factors;
             auto error = readReals<3>("--paint", v, {&factors.red, &factors.green, &factors.blue});
             if (!error)
                 o.paint = factors;
             return error;
         }},
        {"--threads", 1,
         [](Values v, RenderOptions &o) -> std::optional<std::string> {
             const auto threads = parseInt32(v[0]);
             if (!threads || *threads < 1 || *threads > kMaxThreads)
                 return "invalid thread count " + quoted(v[0]) + " (a whole number from 1 to "
                        + std::to_string(kMaxThreads) + ")";
             o.threads = *threads;
             return std::nullopt;
         }},
        {"-o", 1,
         [](Values v, RenderOptions &o) -> std::optional<std::string> {
             o.outputFile = std::string(v[0]);
             return std::nullopt;
         }},
        {"--format", 1,
         [](Values v, RenderOptions &o) -> std::optional<std::string> {
             const auto format = formatForFileName("picture." + std::string(v[0]));
             // A Deep Zoom poster is a folder of files, named by -o FILE.dzi.
             if (!format || *format == PictureFormat::DeepZoom)
                 return "unknown picture format " + quoted(v[0]) + " for --format (bmp, png, tif or tiff)";
             o.requestedFormat = *format;
             return std::nullopt;
         }},
        {"--quiet", 0,
         [](Values, RenderOptions &o) -> std::optional<std::string> {
             o.quiet = true;
             return std::nullopt;
         }},
        {"--part", 1,
         [](Values v, RenderOptions &o) -> std::optional<std::string> {
             const auto part = parsePicturePart(v[0]);
             if (!part)
                 return "invalid part " + quoted(v[0]) + " for --part (K/N with 0 <= K < N)";
             o.part = part;
             return std::nullopt;
         }},
        {"--tile-format", 1,
         [](Values v, RenderOptions &o) -> std::optional<std::string> {
             const auto tiles = tileFormatNamed(v[0]);
             if (!tiles)
                 return unknownTileFormat(v[0]);
             o.tileFormat = *tiles;
             return std::nullopt;
         }},
        // Read before the others (parseArguments); here it only takes its value.
        {"--from", 1, [](Values, RenderOptions &) { return std::optional<std::string>(); }},
    }};
    return rules;
}

const OptionRule *ruleFor(std::string_view name)
{
    for (const OptionRule &rule : optionRules())
        if (rule.name == name)
            return &rule;
    return nullptr;
}

ParsedCommandLine reject(std::string error)
{
    ParsedCommandLine result;
    result.action = ParsedCommandLine::Action::Reject;
    result.error = std::move(error);
    return result;
}

ParsedCommandLine just(ParsedCommandLine::Action action)
{
    ParsedCommandLine result;
    result.action = action;
    return result;
}

struct OptionsPass {
    std::optional<ParsedCommandLine> stop;  // help, version or an error: the result as it stands
    std::optional<std::string> fromFile;
    bool outputGiven = false;
};

OptionsPass applyOptions(std::span<const std::string_view> arguments, RenderOptions &options)
{
    OptionsPass pass;
    std::size_t next = 0;
    while (next < arguments.size()) {
        const std::string_view argument = arguments[next++];
        if (argument == "--help" || argument == "--version") {
            pass.stop = just(argument == "--help" ? ParsedCommandLine::Action::ShowHelp
                                                  : ParsedCommandLine::Action::ShowVersion);
            return pass;
        }
        const OptionRule *rule = ruleFor(argument);
        if (!rule) {
            pass.stop = reject((argument.starts_with('-') ? "unknown option " : "unexpected argument ")
                               + quoted(argument));
            return pass;
        }
        if (arguments.size() - next < rule->valueCount) {
            pass.stop = reject("option " + quoted(argument) + " needs "
                               + (rule->valueCount == 1 ? std::string("an argument")
                                                        : std::to_string(rule->valueCount) + " arguments"));
            return pass;
        }
        const Values values = arguments.subspan(next, rule->valueCount);
        next += rule->valueCount;
        if (auto error = rule->apply(values, options)) {
            pass.stop = reject(std::move(*error));
            return pass;
        }
        pass.outputGiven = pass.outputGiven || argument == "-o";
        if (argument == "--from")
            pass.fromFile = std::string(values[0]);
    }
    return pass;
}

// join [--quiet] [--format F] [--tile-format FORMAT] -o FILE PART...: options anywhere, "--" before parts that begin with '-'.
ParsedCommandLine parseJoinArguments(std::span<const std::string_view> arguments)
{
    JoinOptions join;
    std::optional<PictureFormat> requestedFormat;
    bool outputGiven = false;
    bool optionsEnded = false;
    for (std::size_t next = 0; next < arguments.size(); ++next) {
        const std::string_view argument = arguments[next];
        if (optionsEnded || !argument.starts_with('-') || argument == "-") {
            join.partFiles.emplace_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help" || argument == "--version") {
            return just(argument == "--help" ? ParsedCommandLine::Action::ShowHelp
                                             : ParsedCommandLine::Action::ShowVersion);
        } else if (argument == "--quiet") {
            join.quiet = true;
        } else if (argument == "--tile-format") {
            if (next + 1 == arguments.size())
                return reject("option '--tile-format' needs an argument");
            const auto tiles = tileFormatNamed(arguments[++next]);
            if (!tiles)
                return reject(unknownTileFormat(arguments[next]));
            join.tileFormat = *tiles;
        } else if (argument == "-o" || argument == "--format") {
            if (next + 1 == arguments.size())
                return reject("option " + quoted(argument) + " needs an argument");
            const std::string_view value = arguments[++next];
            if (argument == "-o") {
                join.outputFile = std::string(value);
                outputGiven = true;
            } else {
                requestedFormat = formatForFileName("picture." + std::string(value));
                if (!requestedFormat || *requestedFormat == PictureFormat::DeepZoom)
                    return reject("unknown picture format " + quoted(value) + " for --format (bmp, png, tif or tiff)");
            }
        } else {
            return reject("unknown option " + quoted(argument) + " for join");
        }
    }
    if (!outputGiven)
        return reject("no output file given (join -o FILE PART...)");
    const auto format = requestedFormat ? requestedFormat : formatForFileName(join.outputFile);
    if (!format)
        return reject("unknown picture format for " + quoted(join.outputFile)
                      + " (the name must end in .bmp, .png, .tif, .tiff or .dzi, or give --format)");
    join.format = *format;
    if (join.partFiles.empty())
        return reject("no parts given (join -o FILE PART...)");

    ParsedCommandLine result;
    result.action = ParsedCommandLine::Action::Join;
    result.join = std::move(join);
    return result;
}

} // namespace

ParsedCommandLine parseArguments(std::span<const std::string_view> arguments,
                                 const DescriptionReader &readDescriptionFrom)
{
    if (!arguments.empty() && arguments.front() == "join")
        return parseJoinArguments(arguments.subspan(1));

    // A first pass finds the errors in their order and the file of --from;
    // a second lays the options given over the parameters read from it.
    RenderOptions options;
    const OptionsPass first = applyOptions(arguments, options);
    if (first.stop)
        return *first.stop;
    if (!first.outputGiven)
        return reject("no output file given (-o FILE)");
    // The format follows -o and --format alone: a bad one is told before --from is read.
    std::optional<PictureFormat> format = options.requestedFormat;
    if (!format)
        format = formatForFileName(options.outputFile);
    if (!format)
        return reject("unknown picture format for " + quoted(options.outputFile)
                      + " (the name must end in .bmp, .png, .tif, .tiff or .dzi, or give --format)");
    if (first.fromFile) {
        const DescriptionFromFile read = readDescriptionFrom(*first.fromFile);
        if (!read.description)
            return reject(read.error + " (--from)");
        // The part belongs to the file, not to the picture: --from a part gives the whole.
        options = RenderOptions{};
        options.picture = read.description->picture;
        options.paint = read.description->paint;
        applyOptions(arguments, options);
    }
    options.format = *format;
    if (options.part && options.format == PictureFormat::DeepZoom)
        return reject("a part cannot be a Deep Zoom poster: render the parts as .png or .tif and join them into "
                      + quoted(options.outputFile));
    if (options.part && options.part->count > options.picture.height)
        return reject("too many parts in '--part " + partText(*options.part) + "': a picture "
                      + std::to_string(options.picture.height) + " rows high has at most "
                      + std::to_string(options.picture.height));
    if (options.part && options.format == PictureFormat::Bmp)
        return reject("a part must be written to a .png or .tif file, which carries the parameters that the "
                      "join needs ('--part' with " + quoted(options.outputFile) + ")");
    if (auto problem = pictureSizeProblem(options.format, options.picture.width, options.picture.height))
        return reject("size " + std::to_string(options.picture.width) + "x" + std::to_string(options.picture.height)
                      + " too large for " + quoted(options.outputFile) + ": " + *problem);

    ParsedCommandLine result;
    result.action = ParsedCommandLine::Action::Render;
    result.options = std::move(options);
    return result;
}

} // namespace moravel::cli
