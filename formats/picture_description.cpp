/*
 * Turns a picture description into text entries and back, and decides whether two descriptions
 * mean the same picture. descriptionText writes one entry for each property, and whether the
 * picture is deep chooses both the version and the keys that follow. readDescription collects the
 * entries under the common prefix, takes out each key it knows and refuses whatever is left over,
 * so a new key has to be added on both sides. A malformed entry is returned as a Damaged reading
 * that says what is wrong, not thrown.
 */
#include "formats/picture_description.h"

#include "formats/picture_size.h"
#include "view/single_quoted.h"
#include "view/strict_number.h"
#include "deep/decimal_number.h"

#include <array>
#include <bit>
#include <cstdint>
#include <map>

namespace moravel {

namespace {

// Compares the representation, not the value: 0.0 and -0.0 differ here, and a NaN equals another
// with the same bits, where == would say the opposite in both cases.
bool sameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

std::string realsText(std::initializer_list<double> values)
{
    std::string text;
    for (const double value : values) {
        if (!text.empty())
            text += ' ';
        text += exactRealText(value);
    }
    return text;
}

std::string decimalsText(const std::array<deep::DecimalNumber, 2> &numbers)
{
    return deep::decimalText(numbers[0]) + " " + deep::decimalText(numbers[1]);
}

// Two decimals with one space between them.
std::optional<std::array<deep::DecimalNumber, 2>> parseDecimals(std::string_view text)
{
    // The cut is at the first space, so in "1 2 3" the second number is given "2 3" whole, and
    // readDecimal decides whether that is a number.
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    auto re = deep::readDecimal(text.substr(0, space));
    auto im = deep::readDecimal(text.substr(space + 1));
    if (!re.number || !im.number)
        return std::nullopt;
    return std::array<deep::DecimalNumber, 2>{std::move(*re.number), std::move(*im.number)};
}

// The reading starts afresh, so none of the values parsed before the problem reach the caller.
DescriptionReading damaged(std::string problem)
{
    DescriptionReading reading;
    reading.result = DescriptionReading::Result::Damaged;
    reading.problem = std::move(problem);
    return reading;
}

} // namespace

// The part is not compared: descriptions of two different parts of one picture count as the same
// picture.
bool samePicture(const PictureDescription &a, const PictureDescription &b)
{
    const PictureParams &p = a.picture;
    const PictureParams &q = b.picture;
    // A deep and a plain description never match, whatever area they show. Past this test both
    // have a deep location or neither has, which the dereference of b.deep below relies on.
    if (a.deep.has_value() != b.deep.has_value())
        return false;
    // A deep picture's view bounds are not part of it.
    const bool sameView = a.deep ? *a.deep == *b.deep && sameBits(a.deep->escape, b.deep->escape)
                                 : sameBits(p.re_min, q.re_min) && sameBits(p.re_max, q.re_max)
                                       && sameBits(p.im_min, q.im_min) && sameBits(p.im_max, q.im_max);
    const bool sameParams = p.kind == q.kind && sameView && sameBits(p.re_c, q.re_c) && sameBits(p.im_c, q.im_c)
                            && p.iterations == q.iterations && p.width == q.width && p.height == q.height;
    // Paint must be present in both or in neither, so the return below may read b.paint once
    // a.paint is known to be there.
    if (!sameParams || a.paint.has_value() != b.paint.has_value())
        return false;
    return !a.paint
           || (sameBits(a.paint->red, b.paint->red) && sameBits(a.paint->green, b.paint->green)
               && sameBits(a.paint->blue, b.paint->blue));
}

// The match is exact and case-sensitive: "Julia" gives nothing, and so does a number.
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

// A kind outside the three is written as its number, which kindNamed does not take back, so
// readDescription reports such a text as damaged.
std::string kindName(std::int32_t kind)
{
    switch (kind) {
    case kJulia: return "julia";
    case kMandelbrot2: return "mandelbrot2";
    case kMandelbrot3: return "mandelbrot3";
    default: return std::to_string(kind);
    }
}

PixelLayout layoutOf(const PictureDescription &description)
{
    return description.paint ? PixelLayout::Rgb : PixelLayout::Grey;
}

std::vector<TextEntry> descriptionText(const PictureDescription &d)
{
    const PictureParams &p = d.picture;
    std::vector<TextEntry> text{
        {"moravel.version", std::string(d.deep ? kDeepDescriptionVersion : kDescriptionVersion)},
        {"moravel.kind", kindName(p.kind)},
    };
    if (d.deep) {
        text.push_back({"moravel.center", decimalsText(d.deep->centre)});
        text.push_back({"moravel.zoom", deep::decimalText(d.deep->zoom)});
        text.push_back({"moravel.escape", exactRealText(d.deep->escape)});
        if (d.deep->reference)
            text.push_back({"moravel.reference", decimalsText(*d.deep->reference)});
        // Written only for the single case. Without the key, the reader leaves DeepLocation's own
        // default in place.
        if (!d.deep->bilinear)
            text.push_back({"moravel.steps", "single"});
    } else {
        text.push_back({"moravel.view", realsText({p.re_min, p.re_max, p.im_min, p.im_max})});
    }
    text.push_back({"moravel.c", realsText({p.re_c, p.im_c})});
    text.push_back({"moravel.iterations", std::to_string(p.iterations)});
    text.push_back({"moravel.size", std::to_string(p.width) + "x" + std::to_string(p.height)});
    if (d.paint)
        text.push_back({"moravel.paint", realsText({d.paint->red, d.paint->green, d.paint->blue})});
    if (d.part)
        text.push_back({"moravel.part", partText(*d.part)});
    return text;
}

DescriptionReading readDescription(const std::vector<TextEntry> &text)
{
    // The transparent comparison lets take() look up a string_view without building a string for
    // it.
    std::map<std::string, std::string, std::less<>> values;
    for (const TextEntry &entry : text) {
        // Entries of other programs may stand in the same text and are passed over.
        if (!entry.key.starts_with(kDescriptionKeyPrefix))
            continue;
        // A repeated key is refused even when both values are equal.
        if (!values.emplace(entry.key, entry.value).second)
            return damaged(singleQuoted(entry.key) + " is given twice");
    }
    // No entry of ours at all is not damage: the caller gets a reading in its default state.
    if (values.empty())
        return {};

    // Taking a key also removes it. The check for unknown keys at the end depends on this, so each
    // key must be read through here.
    const auto take = [&values](std::string_view key) -> std::optional<std::string> {
        const auto found = values.find(key);
        if (found == values.end())
            return std::nullopt;
        std::string value = std::move(found->second);
        values.erase(found);
        return value;
    };
    const auto bad = [](std::string_view key, std::string_view value) {
        return damaged(std::string(key) + " is " + singleQuoted(value));
    };

    const auto version = take("moravel.version");
    if (!version)
        return damaged("moravel.version is missing");
    if (*version != kDescriptionVersion && *version != kDeepDescriptionVersion)
        return damaged("moravel.version is " + singleQuoted(*version) + ", this program reads versions "
                       + std::string(kDescriptionVersion) + " and " + std::string(kDeepDescriptionVersion));
    // The version alone decides which keys are allowed. moravel.view in a deep description, or
    // moravel.zoom in a plain one, is never taken and ends as an unknown key.
    const bool isDeep = *version == kDeepDescriptionVersion;

    DescriptionReading reading;
    reading.result = DescriptionReading::Result::Read;
    PictureParams &p = reading.description.picture;
    if (isDeep) {
        deep::DeepLocation location;
        for (const char *key : {"moravel.center", "moravel.zoom", "moravel.escape"}) {
            const auto value = take(key);
            if (!value)
                return damaged(std::string(key) + " is missing");
            // As a string_view the key is compared by its characters; comparing the const char
            // pointers would compare addresses.
            const std::string_view k = key;
            if (k == "moravel.center") {
                auto centre = parseDecimals(*value);
                if (!centre)
                    return bad(key, *value);
                location.centre = std::move(*centre);
            } else if (k == "moravel.zoom") {
                auto zoom = deep::readDecimal(*value);
                if (!zoom.number)
                    return bad(key, *value);
                location.zoom = std::move(*zoom.number);
            } else {
                // This last branch has no test of its own: a key added to the list without a
                // branch would be parsed as the escape.
                const auto escape = parseReal(*value);
                if (!escape)
                    return bad(key, *value);
                location.escape = *escape;
            }
        }
        if (const auto reference = take("moravel.reference")) {
            auto point = parseDecimals(*reference);
            if (!point)
                return bad("moravel.reference", *reference);
            location.reference = std::move(*point);
        }
        if (const auto steps = take("moravel.steps")) {
            // "bilinear" is accepted although descriptionText leaves the key out in that case.
            if (*steps != "single" && *steps != "bilinear")
                return bad("moravel.steps", *steps);
            location.bilinear = *steps == "bilinear";
        }
        reading.description.deep = std::move(location);
    }
    for (const char *key : {"moravel.kind", "moravel.view", "moravel.c", "moravel.iterations", "moravel.size"}) {
        // The view bounds of a deep picture keep their initial values, and samePicture does not
        // look at them.
        if (isDeep && std::string_view(key) == "moravel.view")
            continue;
        const auto value = take(key);
        if (!value)
            return damaged(std::string(key) + " is missing");
        const std::string_view k = key;
        if (k == "moravel.kind") {
            const auto kind = kindNamed(*value);
            if (!kind)
                return bad(key, *value);
            p.kind = *kind;
        } else if (k == "moravel.view") {
            const auto view = parseReals<4>(*value, ' ');
            if (!view)
                return bad(key, *value);
            // The order is that of descriptionText, both real bounds first: "-2 1 -1.5 1.5" spans
            // -2 to 1 across and -1.5 to 1.5 in the imaginary direction. Whether a minimum lies
            // below its maximum is not checked here.
            p.re_min = (*view)[0];
            p.re_max = (*view)[1];
            p.im_min = (*view)[2];
            p.im_max = (*view)[3];
        } else if (k == "moravel.c") {
            const auto c = parseReals<2>(*value, ' ');
            if (!c)
                return bad(key, *value);
            p.re_c = (*c)[0];
            p.im_c = (*c)[1];
        } else if (k == "moravel.iterations") {
            const auto iterations = parseInt32(*value);
            if (!iterations)
                return bad(key, *value);
            p.iterations = *iterations;
        } else {
            // Also the branch for whatever key has none above, so a new key in the list needs its
            // own test before this one.
            const auto size = parsePictureSize(*value);
            if (!size)
                return bad(key, *value);
            p.width = size->width;
            p.height = size->height;
        }
    }
    if (const auto paint = take("moravel.paint")) {
        const auto factors = parseReals<3>(*paint, ' ');
        if (!factors)
            return bad("moravel.paint", *paint);
        reading.description.paint = PaintFactors{(*factors)[0], (*factors)[1], (*factors)[2]};
    }
    if (const auto part = take("moravel.part")) {
        const auto parsed = parsePicturePart(*part);
        // The height must have been read by now, so this has to stay after the loop. With a height
        // of 1080, a count of 1080 passes and 1081 is refused.
        if (!parsed || parsed->count > p.height)
            return bad("moravel.part", *part);
        reading.description.part = parsed;
    }
    // The map is sorted, so of several unknown keys the alphabetically first is named, whatever
    // their order in the text.
    if (!values.empty())
        return damaged("unknown key " + singleQuoted(values.begin()->first));
    return reading;
}

} // namespace moravel
