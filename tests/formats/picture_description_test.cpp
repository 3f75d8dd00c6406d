// The parameters as text pairs: the exact form, a bit-for-bit round trip of
// every kind of real, and damaged or missing pairs told apart.

#include "formats/picture_description.h"
#include "deep/decimal_number.h"
#include "view/strict_number.h"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace moravel {
namespace {

double fromBits(std::uint64_t bits) { return std::bit_cast<double>(bits); }
std::uint64_t bitsOf(double value) { return std::bit_cast<std::uint64_t>(value); }

// The valid baseline that the tests copy and then change in one place. Both paint and part are set
// and deep is not, so its text has all eight version 1 pairs.
PictureDescription poster()
{
    PictureDescription d;
    // The order is kind, re_min, re_max, im_min, im_max, re_c, im_c, iterations, width, height.
    // The bounds and constant are distinct, so a swapped field shows in the expected text.
    d.picture = {kMandelbrot2, -2, 1, -1.5, 1.5, 0.104945, 0.788569, 1000, 3840, 2160};
    d.paint = PaintFactors{1, 1, 10};
    // Parts count from 0, so 3/8 is the fourth of eight and 7/8 would be the last. The damaged
    // cases below rely on 8/8 being out of range.
    d.part = PicturePart{3, 8};
    return d;
}

TEST(PictureDescription, IsTheDocumentedPairsInOrder)
{
    const std::vector<TextEntry> expected{
        {"moravel.version", "1"},
        {"moravel.kind", "mandelbrot2"},
        {"moravel.view", "-2 1 -1.5 1.5"},
        {"moravel.c", "0.104945 0.788569"},
        {"moravel.iterations", "1000"},
        {"moravel.size", "3840x2160"},
        {"moravel.paint", "1 1 10"},
        {"moravel.part", "3/8"},
    };
    EXPECT_EQ(descriptionText(poster()), expected);

    // An absent paint or part leaves its pair out rather than writing an empty one: 8 - 2 = 6
    // pairs. The kind stays at index 1.
    PictureDescription grey = poster();
    grey.paint.reset();
    grey.part.reset();
    grey.picture.kind = kJulia;
    EXPECT_EQ(descriptionText(grey).size(), 6u);
    EXPECT_EQ(descriptionText(grey)[1].value, "julia");
}

TEST(PictureDescription, ReadsBackBitForBit)
{
    // The edges of the format: negative zero, the smallest and largest subnormals, the largest
    // finite value, both infinities, and NaNs that differ in sign and payload. A text form that
    // wrote every NaN as the same word would lose the last group.
    const double awkward[] = {0.1, -0.0, 1e-300, 4.9406564584124654e-324, 2.2250738585072009e-308,
                              1.7976931348623157e308, std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(), fromBits(0x7ff8000000000000),
                              fromBits(0xfff8000000000001), fromBits(0x7fffffffffffffff), -1.4, 0.788569};
    for (const double value : awkward) {
        PictureDescription d = poster();
        // One value goes into the first and last place of the view pair, and into the c and paint
        // pairs, so each of these pairs must carry it exactly.
        d.picture.re_min = value;
        d.picture.im_max = value;
        d.picture.re_c = value;
        d.paint->blue = value;
        const DescriptionReading reading = readDescription(descriptionText(d));
        // This has to be an ASSERT: after a failed reading the lines below would dereference a
        // paint that may not be there.
        ASSERT_EQ(reading.result, DescriptionReading::Result::Read) << reading.problem;
        EXPECT_EQ(bitsOf(reading.description.picture.re_min), bitsOf(value)) << exactRealText(value);
        EXPECT_EQ(bitsOf(reading.description.picture.im_max), bitsOf(value));
        EXPECT_EQ(bitsOf(reading.description.picture.re_c), bitsOf(value));
        EXPECT_EQ(bitsOf(reading.description.paint->blue), bitsOf(value));
        // This holds for the NaN rounds too, so samePicture cannot be comparing the reals with a
        // plain ==.
        EXPECT_TRUE(samePicture(reading.description, d));
        EXPECT_EQ(reading.description.part, d.part);
    }
    for (const std::int32_t kind : {kJulia, kMandelbrot2, kMandelbrot3}) {
        PictureDescription d = poster();
        d.picture.kind = kind;
        // The lowest value, -2147483648, has no positive counterpart in 32 bits, so a reader that
        // parsed the digits first and then negated them would overflow here.
        d.picture.iterations = std::numeric_limits<std::int32_t>::min();
        d.paint.reset();
        d.part.reset();
        const DescriptionReading reading = readDescription(descriptionText(d));
        ASSERT_EQ(reading.result, DescriptionReading::Result::Read) << reading.problem;
        EXPECT_EQ(reading.description.picture.kind, kind);
        EXPECT_EQ(reading.description.picture.iterations, d.picture.iterations);
        EXPECT_FALSE(reading.description.paint.has_value());
        EXPECT_FALSE(reading.description.part.has_value());
    }
}

// A comma-decimal locale in the process changes neither the writing nor the reading.
TEST(PictureDescription, IgnoresTheProcessLocale)
{
    // Copied into a string at once, because a later setlocale call may overwrite the buffer that
    // the returned pointer refers to.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    // Without the comma locale the test would prove nothing, so it stops here. A failed setlocale
    // leaves the locale as it was, so there is nothing to restore on this way out.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "scripts/deps.sh generates de_DE.UTF-8";
    const std::vector<TextEntry> text = descriptionText(poster());
    const DescriptionReading reading = readDescription(text);
    // Restored before any check, so that a failing ASSERT cannot leave the comma locale set for
    // the tests that run after this one in the same process.
    std::setlocale(LC_ALL, before.c_str());
    EXPECT_EQ(text[2].value, "-2 1 -1.5 1.5");
    ASSERT_EQ(reading.result, DescriptionReading::Result::Read) << reading.problem;
    // A fraction is needed to notice the locale: a parser that expects a comma would stop at the
    // point and give -1.
    EXPECT_EQ(reading.description.picture.im_min, -1.5);
}

TEST(PictureDescription, SamePictureComparesEveryParameterButThePart)
{
    const PictureDescription a = poster();
    PictureDescription b = a;
    b.part = PicturePart{0, 2};
    EXPECT_TRUE(samePicture(a, b));
    // Each call changes a fresh copy of a, so the changes do not add up and each one has to be
    // noticed by itself.
    const auto differs = [&a](auto change) {
        PictureDescription c = a;
        change(c);
        return !samePicture(a, c);
    };
    EXPECT_TRUE(differs([](PictureDescription &c) { c.picture.kind = kMandelbrot3; }));
    // The next real above 1, a change in the last bit only, so a comparison with a tolerance would
    // fail here.
    EXPECT_TRUE(differs([](PictureDescription &c) { c.picture.re_max = std::nextafter(1.0, 2.0); }));
    EXPECT_TRUE(differs([](PictureDescription &c) { c.picture.im_c = -c.picture.im_c; }));
    EXPECT_TRUE(differs([](PictureDescription &c) { c.picture.iterations = 999; }));
    EXPECT_TRUE(differs([](PictureDescription &c) { c.picture.width = 3841; }));
    EXPECT_TRUE(differs([](PictureDescription &c) { c.picture.height = 2161; }));
    EXPECT_TRUE(differs([](PictureDescription &c) { c.paint.reset(); }));
    EXPECT_TRUE(differs([](PictureDescription &c) { c.paint->green = 2; }));
    EXPECT_TRUE(differs([](PictureDescription &c) { c.picture.re_min = -0.0; c.picture.im_min = 0.0; }));
}

// Replaces the value in place and keeps the order of the pairs. A key that is not in the text
// changes nothing, so a misspelt key in a case below would read as valid and fail that case.
std::vector<TextEntry> withValue(const std::string &key, const std::string &value)
{
    std::vector<TextEntry> text = descriptionText(poster());
    for (TextEntry &entry : text)
        if (entry.key == key)
            entry.value = value;
    return text;
}

std::vector<TextEntry> without(const std::string &key)
{
    std::vector<TextEntry> text = descriptionText(poster());
    std::erase_if(text, [&key](const TextEntry &entry) { return entry.key == key; });
    return text;
}

TEST(PictureDescription, DamagedPairsAreToldWhatIsWrong)
{
    // The added value is well formed, so the repeated key is the only thing wrong with this text.
    std::vector<TextEntry> twice = descriptionText(poster());
    twice.push_back({"moravel.c", "0 0"});
    std::vector<TextEntry> unknown = descriptionText(poster());
    unknown.push_back({"moravel.colour", "red"});
    // The key holds raw ESC and BEL bytes. The problem must show them as the visible text \x1b and
    // \x07, so that printing it does not send a control sequence to a terminal.
    std::vector<TextEntry> escaped = descriptionText(poster());
    escaped.push_back({"moravel.\x1b]0;owned\x07", "x"});
    using namespace std::string_literals;
    // Each text has one fault and is matched to the whole message, not just a part. The s suffix
    // matters for the NUL cases: it passes the literal's length, so "100\0"s has four characters,
    // where a plain literal would end at the NUL. In the long case the quoted value keeps 60
    // characters, "0 " and 58 nines, before the ellipsis.
    const struct {
        std::vector<TextEntry> text;
        std::string problem;
    } cases[] = {
        {without("moravel.version"), "moravel.version is missing"},
        {withValue("moravel.version", "3"), "moravel.version is '3', this program reads versions 1 and 2"},
        // Version 2 is a deep picture's, without view bounds.
        {withValue("moravel.version", "2"), "moravel.center is missing"},
        {without("moravel.kind"), "moravel.kind is missing"},
        {without("moravel.size"), "moravel.size is missing"},
        {withValue("moravel.kind", "Julia"), "moravel.kind is 'Julia'"},
        {withValue("moravel.view", "-2 1 -1.5"), "moravel.view is '-2 1 -1.5'"},
        {withValue("moravel.view", "-2 1 -1.5 1.5 0"), "moravel.view is '-2 1 -1.5 1.5 0'"},
        {withValue("moravel.view", "-2  1 -1.5 1.5"), "moravel.view is '-2  1 -1.5 1.5'"},
        {withValue("moravel.c", "0,1 0"), "moravel.c is '0,1 0'"},
        {withValue("moravel.iterations", "1e3"), "moravel.iterations is '1e3'"},
        {withValue("moravel.size", "0x10"), "moravel.size is '0x10'"},
        {withValue("moravel.paint", "1 1"), "moravel.paint is '1 1'"},
        {withValue("moravel.part", "8/8"), "moravel.part is '8/8'"},
        {withValue("moravel.part", "0/2161"), "moravel.part is '0/2161'"},  // more parts than rows
        {twice, "'moravel.c' is given twice"},
        {unknown, "unknown key 'moravel.colour'"},
        {escaped, "unknown key 'moravel.\\x1b]0;owned\\x07'"},
        // A NUL inside a value is part of it, not its end.
        {withValue("moravel.iterations", "100\0"s), "moravel.iterations is '100\\x00'"},
        {withValue("moravel.kind", "julia\0 and more"s), "moravel.kind is 'julia\\x00 and more'"},
        {withValue("moravel.size", "3840x2160\0"s), "moravel.size is '3840x2160\\x00'"},
        {withValue("moravel.part", "3/8\0"s), "moravel.part is '3/8\\x00'"},
        {withValue("moravel.version", "1\0"s), "moravel.version is '1\\x00', this program reads versions 1 and 2"},
        // A long value is repeated only in part.
        {withValue("moravel.c", "0 " + std::string(10'000'000, '9') + "x"),
         "moravel.c is '0 " + std::string(58, '9') + "\u2026'"},
    };
    for (const auto &c : cases) {
        const DescriptionReading reading = readDescription(c.text);
        EXPECT_EQ(reading.result, DescriptionReading::Result::Damaged) << c.problem;
        EXPECT_EQ(reading.problem, c.problem);
    }
}

// The poster as a deep picture. The view bounds from poster() stay in d.picture but are not
// written, since the centre and zoom take their place. The coordinates are read from text because
// they have far more digits than a double can hold.
PictureDescription deepPoster()
{
    PictureDescription d = poster();
    deep::DeepLocation location;
    location.centre = {*deep::readDecimal("-1.7686104930146770745031756532702265202396779075886654948376772575753").number,
                       *deep::readDecimal("0.0012666135038687177020664111922426015761939405604714098171850101717625").number};
    // The trailing zeros and the capital E are not kept: the number is written back as 1e1086.
    // That is beyond the largest double, about 1.8e308.
    location.zoom = *deep::readDecimal("1.00000000000E1086").number;
    location.escape = 4;
    d.deep = location;
    return d;
}

TEST(PictureDescription, OfADeepPictureIsVersion2WithItsCentreAndZoom)
{
    // The center, zoom and escape pairs stand where version 1 has its view pair, so the count goes
    // from 8 to 10.
    const std::vector<TextEntry> expected{
        {"moravel.version", "2"},
        {"moravel.kind", "mandelbrot2"},
        {"moravel.center", "-1.7686104930146770745031756532702265202396779075886654948376772575753 "
                           "0.0012666135038687177020664111922426015761939405604714098171850101717625"},
        {"moravel.zoom", "1e1086"},
        {"moravel.escape", "4"},
        {"moravel.c", "0.104945 0.788569"},
        {"moravel.iterations", "1000"},
        {"moravel.size", "3840x2160"},
        {"moravel.paint", "1 1 10"},
        {"moravel.part", "3/8"},
    };
    EXPECT_EQ(descriptionText(deepPoster()), expected);

    // A reference, and bilinear set to false, each add a pair right after escape, making 12 and
    // moving c to index 7. With both as deepPoster() leaves them, neither pair is written.
    PictureDescription shared = deepPoster();
    shared.deep->reference = {*deep::readDecimal("-1.76861").number, *deep::readDecimal("1.2e-3").number};
    shared.deep->bilinear = false;
    const std::vector<TextEntry> text = descriptionText(shared);
    ASSERT_EQ(text.size(), 12u);
    EXPECT_EQ(text[5].key, "moravel.reference");
    // Decimals are written in one form whatever the input looked like: 1.2e-3 comes out as 0.0012,
    // while the large zoom above keeps an exponent.
    EXPECT_EQ(text[5].value, "-1.76861 0.0012");
    EXPECT_EQ(text[6].key, "moravel.steps");
    EXPECT_EQ(text[6].value, "single");
}

TEST(PictureDescription, OfADeepPictureReadsBackExactly)
{
    PictureDescription shared = deepPoster();
    // Ten thousand digits a coordinate, a zoom far past the 64-bit reals.
    shared.deep->centre[0].digits = "1" + std::string(9998, '3') + "7";
    shared.deep->zoom = *deep::readDecimal("2.56203307883e-157").number;
    // As a double, -1e-999 would round to zero, so this coordinate survives only if it stays a
    // decimal all the way through. The zero beside it checks a number without significant digits.
    shared.deep->reference = {*deep::readDecimal("-1e-999").number, *deep::readDecimal("0").number};
    shared.deep->bilinear = false;
    shared.deep->escape = 1e10;
    for (const PictureDescription &d : {deepPoster(), shared}) {
        const DescriptionReading reading = readDescription(descriptionText(d));
        ASSERT_EQ(reading.result, DescriptionReading::Result::Read) << reading.problem;
        // Checked before the dereference below, which would be undefined if the reader had
        // returned a picture without a deep location.
        ASSERT_TRUE(reading.description.deep);
        EXPECT_EQ(*reading.description.deep, *d.deep);
        EXPECT_TRUE(samePicture(reading.description, d));
    }
    // The deep location counts in the comparison: a different one, a missing one, and one that
    // differs only in its escape value each make another picture.
    EXPECT_FALSE(samePicture(deepPoster(), shared));
    EXPECT_FALSE(samePicture(deepPoster(), poster()));
    PictureDescription otherBound = deepPoster();
    otherBound.deep->escape = 4.5;
    EXPECT_FALSE(samePicture(deepPoster(), otherBound));
}

// The same as withValue, but starting from the version 2 text.
std::vector<TextEntry> deepWithValue(const std::string &key, const std::string &value)
{
    std::vector<TextEntry> text = descriptionText(deepPoster());
    for (TextEntry &entry : text)
        if (entry.key == key)
            entry.value = value;
    return text;
}

TEST(PictureDescription, DamagedDeepPairsAreToldWhatIsWrong)
{
    // This very pair is valid in version 1. The set of known keys depends on the version, so here
    // it is reported as unknown.
    std::vector<TextEntry> withView = descriptionText(deepPoster());
    withView.push_back({"moravel.view", "-2 1 -1.5 1.5"});
    std::vector<TextEntry> noZoom = descriptionText(deepPoster());
    std::erase_if(noZoom, [](const TextEntry &e) { return e.key == "moravel.zoom"; });
    using namespace std::string_literals;
    // A center is exactly two decimals with one space between them, without hexadecimal or nan. A
    // zoom's exponent needs digits and has a limit: the twenty nines here exceed a 64-bit integer
    // and are refused rather than wrapped or clamped.
    const struct {
        std::vector<TextEntry> text;
        std::string problem;
    } cases[] = {
        {noZoom, "moravel.zoom is missing"},
        {withView, "unknown key 'moravel.view'"},
        {deepWithValue("moravel.center", "1"), "moravel.center is '1'"},
        {deepWithValue("moravel.center", "1  2"), "moravel.center is '1  2'"},
        {deepWithValue("moravel.center", "1 0x2"), "moravel.center is '1 0x2'"},
        {deepWithValue("moravel.center", "nan 0"), "moravel.center is 'nan 0'"},
        {deepWithValue("moravel.center", "1 2\0"s), "moravel.center is '1 2\\x00'"},
        {deepWithValue("moravel.zoom", "1e"), "moravel.zoom is '1e'"},
        {deepWithValue("moravel.zoom", "1e99999999999999999999"), "moravel.zoom is '1e99999999999999999999'"},
        {deepWithValue("moravel.escape", "four"), "moravel.escape is 'four'"},
    };
    for (const auto &c : cases) {
        const DescriptionReading reading = readDescription(c.text);
        EXPECT_EQ(reading.result, DescriptionReading::Result::Damaged) << c.problem;
        EXPECT_EQ(reading.problem, c.problem);
    }
}

TEST(PictureDescription, OtherPairsAreLeftAloneAndNoneOfOursIsMissing)
{
    // Missing means that no key of ours was found, which is a different answer from Damaged. Only
    // keys count: the Comment value below mentions moravel.kind and still does not make the text
    // ours.
    EXPECT_EQ(readDescription({}).result, DescriptionReading::Result::Missing);
    EXPECT_EQ(readDescription({{"Software", "moravel"}, {"Comment", "moravel.kind=julia"}}).result,
              DescriptionReading::Result::Missing);
    std::vector<TextEntry> text = descriptionText(poster());
    text.insert(text.begin(), {"Title", "A poster"});
    // The prefix includes the dot, so moravelkind belongs to someone else and is skipped, whereas
    // an unknown key such as moravel.colour makes the text damaged.
    text.push_back({"moravelkind", "x"});
    EXPECT_EQ(readDescription(text).result, DescriptionReading::Result::Read);
}

} // namespace
} // namespace moravel
