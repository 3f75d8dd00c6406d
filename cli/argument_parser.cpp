#include "cli/argument_parser.h"

#include "cli/picture_size.h"
#include "cli/strict_number.h"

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

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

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

std::optional<std::int32_t> kindNamed(std::string_view name)
{
    if (name == "julia")
        return kJulia;
    if (name == "mandelbrot2")
        return kMandelbrot2;
    if (name == "mandelbrot3")
        return kMandelbrot3;
    return std::nullopt;
}

const std::array<OptionRule, 9> &optionRules()
{
    static const std::array<OptionRule, 9> rules{{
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
                        + std::to_string(kMaxPictureSide) + " pixels a side and at most "
                        + std::to_string(kMaxPicturePixels) + " pixels)";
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
             const auto format = formatForFileName(v[0]);
             if (!format)
                 return "unknown picture format for " + quoted(v[0]) + " (the name must end in .bmp or .png)";
             o.outputFile = std::string(v[0]);
             o.format = *format;
             return std::nullopt;
         }},
        {"--quiet", 0,
         [](Values, RenderOptions &o) -> std::optional<std::string> {
             o.quiet = true;
             return std::nullopt;
         }},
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

} // namespace

ParsedCommandLine parseArguments(std::span<const std::string_view> arguments)
{
    RenderOptions options;
    bool outputGiven = false;
    std::size_t next = 0;
    while (next < arguments.size()) {
        const std::string_view argument = arguments[next++];
        if (argument == "--help")
            return just(ParsedCommandLine::Action::ShowHelp);
        if (argument == "--version")
            return just(ParsedCommandLine::Action::ShowVersion);

        const OptionRule *rule = ruleFor(argument);
        if (!rule)
            return reject((argument.starts_with('-') ? "unknown option " : "unexpected argument ") + quoted(argument));
        if (arguments.size() - next < rule->valueCount)
            return reject("option " + quoted(argument) + " needs "
                          + (rule->valueCount == 1 ? std::string("an argument")
                                                   : std::to_string(rule->valueCount) + " arguments"));
        const Values values = arguments.subspan(next, rule->valueCount);
        next += rule->valueCount;
        if (auto error = rule->apply(values, options))
            return reject(std::move(*error));
        outputGiven = outputGiven || argument == "-o";
    }
    if (!outputGiven)
        return reject("no output file given (-o FILE)");

    ParsedCommandLine result;
    result.action = ParsedCommandLine::Action::Render;
    result.options = std::move(options);
    return result;
}

} // namespace moravel::cli
