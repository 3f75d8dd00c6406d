/*
 * Turns the words of a command line into a ParsedCommandLine: an action with its options, or a
 * rejection with one line of error text. A table ties an option's name to the number of values it
 * takes and to a small function that stores them; applyOptions walks the arguments through that
 * table for both commands. What depends on several options at once is checked afterwards, in
 * parseJoinArguments or parseArguments, once the values are final. With --from, a render walks its
 * arguments twice, so that options given on the command line win over the values read from the
 * file.
 */
#include "cli/argument_parser.h"

#include "cli/diagnostics.h"
#include "formats/picture_part.h"
#include "formats/picture_size.h"
#include "deep/deep_setup.h"
#include "rows/row_pool.h"
#include "view/strict_number.h"

#include <array>
#include <cstdlib>
#include <optional>
#include <type_traits>
#include <variant>

namespace moravel::cli {

namespace {

using Values = std::span<const std::string_view>;
using Error = std::optional<std::string>;  // the line that tells what is wrong with a value
// An option of a render alone, on the render's options.
using ApplyToRender = Error (*)(Values values, RenderOptions &options);
// An option of render and join alike, on what both write.
using ApplyToOutput = Error (*)(Values values, OutputOptions &options);

// One row of the option table. The alternative held by apply also decides who may use the option:
// join refuses a rule that holds ApplyToRender. The functions index their values without a check
// of their own, because applyOptions hands them exactly valueCount of them.
struct OptionRule {
    std::string_view name;
    std::size_t valueCount;
    std::variant<ApplyToRender, ApplyToOutput> apply;
};

// Reads values[i] into *targets[i]; the first one that is not a number is the error.
template <std::size_t N>
Error assignReals(std::string_view option, Values values, const std::array<double *, N> &targets)
{
    // Targets before the bad value are already overwritten when this returns an error: "--view 1 2
    // x 4" has stored 1 and 2 by then. That is harmless here, since an error ends in a rejection
    // that does not carry the options.
    for (std::size_t i = 0; i < N; ++i) {
        const auto value = parseReal(values[i]);
        if (!value)
            return "invalid number " + singleQuoted(values[i]) + " for " + std::string(option);
        *targets[i] = *value;
    }
    return std::nullopt;
}

// "invalid thread count 'X' (a whole number from 1 to 1024)", where X came
// from (" in MORAVEL_THREADS") after the value.
std::string invalidThreadCount(std::string_view text, std::string_view where)
{
    return "invalid thread count " + singleQuoted(text) + std::string(where) + " (a whole number from 1 to "
           + std::to_string(kMaxThreads) + ")";
}

// The thread count of the environment, checked where it decides one: a
// value that --threads would refuse is refused. Set but empty is not set.
Error threadsVariableProblem()
{
    const char *text = std::getenv(kRowThreadsVariable);
    // The null test has to come before the dereference, as getenv gives null for a variable that
    // is not set.
    if (!text || !*text || rowThreadsOf(text))
        return std::nullopt;
    return invalidThreadCount(text, std::string(" in ") + kRowThreadsVariable);
}

// The deep location of the options, made from the defaults when the
// picture had none, noted as given on the command line.
deep::DeepLocation &deepLocation(RenderOptions &o)
{
    if (!o.deep)
        o.deep.emplace();
    // options.deep alone cannot tell where the location came from, since --from may have filled
    // it. parseArguments needs this flag to refuse --view beside deep options while still letting
    // --view replace a file's deep view.
    o.deepGiven = true;
    return *o.deep;
}

// An exact decimal of a deep option, or the line that tells why not.
Error readDecimalInto(std::string_view option, std::string_view text, deep::DecimalNumber &target)
{
    deep::DecimalReading reading = deep::readDecimal(text);
    // The problem text is the end of a sentence that begins with "it", so it has to read on from
    // there.
    if (!reading.number)
        return "invalid number " + singleQuoted(text) + " for " + std::string(option) + ": it " + reading.problem;
    target = std::move(*reading.number);
    return std::nullopt;
}

// Reads both coordinates into a local point first, so that a bad second one does not leave the
// target with half of a new point.
Error readPointInto(std::string_view option, Values v, std::array<deep::DecimalNumber, 2> &target)
{
    std::array<deep::DecimalNumber, 2> point;
    for (std::size_t i = 0; i < 2; ++i)
        if (Error error = readDecimalInto(option, v[i], point[i]))
            return error;
    target = std::move(point);
    return std::nullopt;
}

// Every option of both commands; join takes those that apply to the output.
const OptionRule kOptionRules[] = {
    {"--kind", 1, ApplyToRender{[](Values v, RenderOptions &o) -> Error {
         const auto kind = kindNamed(v[0]);
         if (!kind)
             return "unknown kind " + singleQuoted(v[0]) + " for --kind (julia, mandelbrot2 or mandelbrot3)";
         o.picture.kind = *kind;
         return std::nullopt;
     }}},
    {"--view", 4, ApplyToRender{[](Values v, RenderOptions &o) {
         // The order is real minimum, real maximum, imaginary minimum, imaginary maximum: "--view
         // -2 0.6 -1.3 1.3" spans -2 to 0.6 across and -1.3 to 1.3 in height.
         o.viewGiven = true;
         return assignReals<4>("--view", v,
                               {&o.picture.re_min, &o.picture.re_max, &o.picture.im_min, &o.picture.im_max});
     }}},
    {"--center", 2, ApplyToRender{[](Values v, RenderOptions &o) {
         // Either --center or --zoom is enough to ask for a deep view; the one left out keeps the
         // value from the --from file, or the default.
         o.centreOrZoomGiven = true;
         return readPointInto("--center", v, deepLocation(o).centre);
     }}},
    {"--zoom", 1, ApplyToRender{[](Values v, RenderOptions &o) {
         o.centreOrZoomGiven = true;
         return readDecimalInto("--zoom", v[0], deepLocation(o).zoom);
     }}},
    {"--reference", 2, ApplyToRender{[](Values v, RenderOptions &o) {
         std::array<deep::DecimalNumber, 2> point;
         Error error = readPointInto("--reference", v, point);
         // The deep location is touched after both coordinates were read, unlike --center, which
         // writes straight into a centre that is already there.
         if (!error)
             deepLocation(o).reference = std::move(point);
         return error;
     }}},
    {"--escape", 1, ApplyToRender{[](Values v, RenderOptions &o) -> Error {
         const auto escape = parseReal(v[0]);
         if (!escape)
             return "invalid number " + singleQuoted(v[0]) + " for --escape";
         // This marks the deep view as given but leaves centreOrZoomGiven alone, which is how
         // parseArguments notices an --escape on a picture that is not deep. --reference and
         // --steps do the same.
         deepLocation(o).escape = *escape;
         return std::nullopt;
     }}},
    {"--steps", 1, ApplyToRender{[](Values v, RenderOptions &o) -> Error {
         if (v[0] != "bilinear" && v[0] != "single")
             return "unknown steps " + singleQuoted(v[0]) + " for --steps (bilinear or single)";
         deepLocation(o).bilinear = v[0] == "bilinear";
         return std::nullopt;
     }}},
    {"--c", 2, ApplyToRender{[](Values v, RenderOptions &o) {
         return assignReals<2>("--c", v, {&o.picture.re_c, &o.picture.im_c});
     }}},
    {"--iterations", 1, ApplyToRender{[](Values v, RenderOptions &o) -> Error {
         const auto iterations = parseInt32(v[0]);
         if (!iterations)
             return "invalid iteration count " + singleQuoted(v[0]) + " (a whole number from -2147483648 to 2147483647)";
         o.picture.iterations = *iterations;
         return std::nullopt;
     }}},
    {"--size", 1, ApplyToRender{[](Values v, RenderOptions &o) -> Error {
         const auto size = parsePictureSize(v[0]);
         if (!size)
             return "invalid size " + singleQuoted(v[0]) + " (WIDTHxHEIGHT, 1 to " + std::to_string(kMaxPictureSide)
                    + " pixels a side)";
         o.picture.width = size->width;
         o.picture.height = size->height;
         return std::nullopt;
     }}},
    {"--paint", 3, ApplyToRender{[](Values v, RenderOptions &o) {
         PaintFactors factors;
         Error error = assignReals<3>("--paint", v, {&factors.red, &factors.green, &factors.blue});
         // The paint is replaced as a whole or not at all, so two good factors before a bad one
         // change nothing.
         if (!error)
             o.paint = factors;
         return error;
     }}},
    {"--threads", 1, ApplyToRender{[](Values v, RenderOptions &o) -> Error {
         const auto threads = rowThreadsOf(v[0]);
         if (!threads)
             return invalidThreadCount(v[0], "");
         o.threads = *threads;
         return std::nullopt;
     }}},
    {"--part", 1, ApplyToRender{[](Values v, RenderOptions &o) -> Error {
         const auto part = parsePicturePart(v[0]);
         if (!part)
             return "invalid part " + singleQuoted(v[0]) + " for --part (K/N with 0 <= K < N)";
         // Whether the picture has enough rows for N parts cannot be told yet: a later --size may
         // still change the height. parseArguments checks it at the end.
         o.part = part;
         return std::nullopt;
     }}},
    {"--check", 0, ApplyToRender{[](Values, RenderOptions &o) -> Error {
         o.checkOnly = true;
         return std::nullopt;
     }}},
    // Read before the others (parseArguments); here it only takes its value.
    {"--from", 1, ApplyToRender{[](Values, RenderOptions &) { return Error(); }}},
    {"-o", 1, ApplyToOutput{[](Values v, OutputOptions &o) -> Error {
         o.outputFile = std::string(v[0]);
         return std::nullopt;
     }}},
    {"--format", 1, ApplyToOutput{[](Values v, OutputOptions &o) -> Error {
         // A Deep Zoom poster is a folder of files, named by -o FILE.dzi.
         const auto format = oneFileFormatNamed(v[0]);
         if (!format)
             return "unknown picture format " + singleQuoted(v[0]) + " for --format (" + oneFileFormatNamesText() + ")";
         o.requestedFormat = *format;
         return std::nullopt;
     }}},
    {"--tile-format", 1, ApplyToOutput{[](Values v, OutputOptions &o) -> Error {
         const auto tiles = tileFormatNamed(v[0]);
         if (!tiles)
             return "unknown tile format " + singleQuoted(v[0]) + " for --tile-format (png or jpeg)";
         o.tileFormat = *tiles;
         return std::nullopt;
     }}},
    {"--quiet", 0, ApplyToOutput{[](Values, OutputOptions &o) -> Error {
         o.quiet = true;
         return std::nullopt;
     }}},
};

// Finds a rule by its exact name, or gives null. Abbreviations and the form "--size=800x600" match
// nothing and so end as unknown options.
const OptionRule *ruleFor(std::string_view name)
{
    for (const OptionRule &rule : kOptionRules)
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

// What a walk over the arguments finds out besides the options themselves. When stop is set the
// walk ended early, so the options are filled in part and must not be used.
struct OptionsPass {
    std::optional<ParsedCommandLine> stop;  // help, version or an error: the result as it stands
    std::optional<std::string> fromFile;
    bool outputGiven = false;
};

// The arguments applied in order to a render's options, or to a join's: a
// join takes the options of the output alone, and its parts anywhere ("--"
// before those that begin with '-').
template <typename Options> OptionsPass applyOptions(std::span<const std::string_view> arguments, Options &options)
{
    // Known at compile time, so that the call of an ApplyToRender function, which needs
    // RenderOptions, is not compiled for a join.
    constexpr bool join = std::is_same_v<Options, JoinOptions>;
    OptionsPass pass;
    bool optionsEnded = false;
    std::size_t next = 0;
    while (next < arguments.size()) {
        const std::string_view argument = arguments[next++];
        if constexpr (join) {
            // A lone "-" counts as a part's name. In "-o all.png a.png -- -b.png" the parts are
            // a.png and -b.png; a second "--" would be taken as a name too.
            if (optionsEnded || !argument.starts_with('-') || argument == "-") {
                options.partFiles.emplace_back(argument);
                continue;
            }
            if (argument == "--") {
                optionsEnded = true;
                continue;
            }
        }
        // The first thing that stops the walk wins: --help after a bad option is not reached, and
        // --help before one hides it. As the value of another option, as in "-o --help", it is
        // plain text.
        if (argument == "--help" || argument == "--version") {
            pass.stop = just(argument == "--help" ? ParsedCommandLine::Action::ShowHelp
                                                  : ParsedCommandLine::Action::ShowVersion);
            return pass;
        }
        const OptionRule *rule = ruleFor(argument);
        if (!rule || (join && !std::holds_alternative<ApplyToOutput>(rule->apply))) {
            if (join)
                pass.stop = reject("unknown option " + singleQuoted(argument) + " for join");
            else
                pass.stop = reject((argument.starts_with('-') ? "unknown option " : "unexpected argument ")
                                   + singleQuoted(argument));
            return pass;
        }
        // next is at most the size here, so the subtraction cannot wrap around. "--view 1 2"
        // leaves 2 arguments where 4 are needed and is refused.
        if (arguments.size() - next < rule->valueCount) {
            pass.stop = reject("option " + singleQuoted(argument) + " needs "
                               + (rule->valueCount == 1 ? std::string("an argument")
                                                        : std::to_string(rule->valueCount) + " arguments"));
            return pass;
        }
        // Values are taken as they stand, even with a leading '-', so that negative numbers work:
        // "--c -0.8 0.156" is one option with two values.
        const Values values = arguments.subspan(next, rule->valueCount);
        next += rule->valueCount;
        Error error;
        if (const auto *toOutput = std::get_if<ApplyToOutput>(&rule->apply))
            error = (*toOutput)(values, options);
        else if constexpr (!join)
            error = std::get<ApplyToRender>(rule->apply)(values, options);
        if (error) {
            pass.stop = reject(std::move(*error));
            return pass;
        }
        // Tells that -o was present, whatever its value. When an option is repeated its later
        // value replaces the earlier one, for -o and --from as well.
        pass.outputGiven = pass.outputGiven || argument == "-o";
        if (argument == "--from")
            pass.fromFile = std::string(values[0]);
    }
    return pass;
}

// The format of the output: --format, else the output file's name.
std::optional<PictureFormat> outputFormat(const OutputOptions &options, std::string &error)
{
    // --format goes first, so the file's name need not have a known ending when it is given.
    const auto format = options.requestedFormat ? options.requestedFormat : formatForFileName(options.outputFile);
    if (!format)
        error = "unknown picture format for " + singleQuotedName(options.outputFile) + " (the name must end in "
                + fileNameExtensionsText() + ", or give --format)";
    return format;
}

ParsedCommandLine parseJoinArguments(std::span<const std::string_view> arguments)
{
    JoinOptions join;
    const OptionsPass pass = applyOptions(arguments, join);
    if (pass.stop)
        return *pass.stop;
    if (!pass.outputGiven)
        return reject("no output file given (join -o FILE PART...)");
    std::string error;
    const auto format = outputFormat(join, error);
    if (!format)
        return reject(error);
    join.format = *format;
    if (join.partFiles.empty())
        return reject("no parts given (join -o FILE PART...)");
    // join has no --threads option, so the environment variable is checked for it without a
    // condition.
    if (const Error problem = threadsVariableProblem())
        return reject(*problem);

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
    // Without --from, the options filled here are the final ones.
    const OptionsPass first = applyOptions(arguments, options);
    if (first.stop)
        return *first.stop;
    if (!first.outputGiven)
        return reject("no output file given (-o FILE)");
    // The format follows -o and --format alone: a bad one is told before --from is read.
    std::string formatError;
    const std::optional<PictureFormat> format = outputFormat(options, formatError);
    if (!format)
        return reject(formatError);
    if (first.fromFile) {
        const DescriptionFromFile read = readDescriptionFrom(*first.fromFile);
        if (!read.description)
            return reject(read.error + " (--from)");
        // The part belongs to the file, not to the picture: --from a part gives the whole.
        options = RenderOptions{};
        options.picture = read.description->picture;
        options.paint = read.description->paint;
        options.deep = read.description->deep;
        // Must be noted before the second pass, in which deepLocation may create a location that
        // the file did not have.
        const bool fileIsDeep = options.deep.has_value();
        applyOptions(arguments, options);
        if (options.deepGiven && !options.centreOrZoomGiven && !fileIsDeep)
            return reject("--escape, --reference and --steps are for deep views: give --center and --zoom too");
    } else if (options.deepGiven && !options.centreOrZoomGiven) {
        return reject("--escape, --reference and --steps are for deep views: give --center and --zoom too");
    }
    if (options.viewGiven && options.deepGiven)
        return reject("--view and the deep view's --center, --zoom, --escape, --reference and --steps "
                      "cannot be given together");
    // Deep options beside --view were refused just above, so a location still here came from the
    // file, and the plain view replaces it.
    if (options.viewGiven)
        options.deep.reset();
    if (options.deep) {
        // The setup is made for its error alone and then dropped. It has to follow both passes,
        // since it depends on the final picture as well as on the location.
        const auto setup = deep::setUpDeepView(deep::deepView(options.picture, *options.deep));
        if (const auto *problem = std::get_if<std::string>(&setup))
            return reject("the deep view cannot be drawn: " + *problem);
    }
    // The format found after the first pass still holds: the second pass read the same -o and
    // --format.
    options.format = *format;
    if (options.part && !traitsOf(options.format).oneFile)
        return reject("a part cannot be a Deep Zoom poster: render the parts as .png or .tif and join them into "
                      + singleQuotedName(options.outputFile));
    // With 540 rows, N may be 540 at most; a larger N would leave some part without a row.
    if (options.part && options.part->count > options.picture.height)
        return reject("too many parts in '--part " + partText(*options.part) + "': a picture "
                      + std::to_string(options.picture.height) + " rows high has at most "
                      + std::to_string(options.picture.height));
    if (options.part && !canBePart(options.format))
        return reject("a part must be written to a .png, .tif or .exr file, which carries the parameters that the "
                      "join needs ('--part' with " + singleQuotedName(options.outputFile) + ")");
    if (auto problem = pictureSizeProblem(options.format, options.picture.width, options.picture.height))
        return reject("size " + std::to_string(options.picture.width) + "x" + std::to_string(options.picture.height)
                      + " too large for " + singleQuotedName(options.outputFile) + ": " + *problem);
    // A --threads on the command line decides the count, so a bad environment variable is then no
    // reason to refuse the run.
    if (!options.threads)
        if (const Error problem = threadsVariableProblem())
            return reject(*problem);

    ParsedCommandLine result;
    result.action = ParsedCommandLine::Action::Render;
    result.options = std::move(options);
    return result;
}

} // namespace moravel::cli
