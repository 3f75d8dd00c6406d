/*
 * Reads a request path into a tile's parameters or a refusal with its status, turns the parameters
 * into the rectangle to draw, and writes them back as one text. Ordinary and deep paths are both
 * cut at the slashes and share the reading of kind, iterations, c and paint. They part over level
 * and index: an ordinary index becomes a 64-bit integer, a deep one stays a hexadecimal string.
 * The deepest ordinary level is found by forming the coordinates of tiles level by level until one
 * fails, once, and the answer is kept.
 */
#include "serve/tile_address.h"

#include "core/x87_control.h"
#include "formats/picture_description.h"
#include "rows/fast_row.h"
#include "view/strict_number.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace moravel::serve {

namespace {

constexpr std::string_view kVersionPrefix = "/v1/";
constexpr std::string_view kDeepPrefix = "deep/";
constexpr std::string_view kTileSuffix = ".png";
// The deepest level is near 46 (steps of 2^-52 between columns in [1, 2));
// the search stops well before the bounds' integers could overflow.
constexpr std::int32_t kLevelSearchEnd = 60;

PathRefusal refuse(int status, std::string message) { return {status, std::move(message)}; }

// The segments between the slashes, at most `count` + 1 of them.
std::vector<std::string_view> segments(std::string_view path, std::size_t count)
{
    std::vector<std::string_view> parts;
    // Stopping one part past `count` is enough for a caller that compares the size with `count` to
    // see a path that is too long: with a count of 7, twenty parts come back as 8. A trailing
    // slash leaves an empty last part, so "a/b/" gives three.
    while (parts.size() <= count) {
        const std::size_t slash = path.find('/');
        parts.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos)
            break;
        path.remove_prefix(slash + 1);
    }
    return parts;
}

// A tile's X or Y, read as the level is: decimal digits with an optional
// sign, leading zeros of any number. Outside for a number at or beyond
// 2^level, however many digits it has; Invalid for a negative or no number.
struct IndexReading {
    enum class Kind { Index, Outside, Invalid };
    Kind kind = Kind::Invalid;
    std::int64_t value = 0;
};

// The level must be from 0 to 62 for the shift below. At level 3, "+007" loses its sign and zeros
// and gives index 7, "8" is Outside, and "-5" and "" are Invalid.
IndexReading readIndex(std::string_view text, std::int32_t level)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return {};
    // Zeros go before the digits are counted, so that a long run of them does not make a small
    // number Outside.
    const std::size_t firstDigit = text.find_first_not_of('0');
    text.remove_prefix(firstDigit == std::string_view::npos ? text.size() : firstDigit);
    if (text.empty())
        return {IndexReading::Kind::Index, 0};  // "0", "-0", "000"
    // The sign is judged only after the zeros are gone, which is what lets "-0" through as 0.
    if (negative)
        return {};
    // More than 18 digits is 10^18 or more, beyond every level's 2^level.
    if (text.size() > 18)
        return {IndexReading::Kind::Outside, 0};
    std::int64_t value = 0;
    // At most 18 digits are left, so the value stays below 10^18 and fits 64 bits; the result of
    // from_chars needs no test.
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (value >= (std::int64_t(1) << level))
        return {IndexReading::Kind::Outside, 0};
    return {IndexReading::Kind::Index, value};
}

std::string shown(std::string_view text)
{
    // Only printable ASCII goes back into the one-line answer.
    std::string safe;
    // A byte above 0x7e becomes '?' whether char is signed or not: as a negative number it fails
    // the first comparison, as a large one the second.
    for (const char c : text.substr(0, 64))
        safe += (c >= 0x20 && c < 0x7f) ? c : '?';
    return "'" + safe + (text.size() > 64 ? "...'" : "'");
}

// -2 + 4 * index / 2^level, exactly: an integer below 2^53 scaled by a power of two.
double edge(std::int64_t index, std::int32_t level, bool fromTop)
{
    // Both terms are kept as integers over 2^level, so nothing is rounded before the scaling.
    // Level 2, index 1: half is 8, the numerator 4 - 8 = -4, and -4 / 4 gives the edge -1; from
    // the top it is 8 - 4 = 4, which gives 1.
    const std::int64_t half = std::int64_t(1) << (level + 1);
    const std::int64_t numerator = fromTop ? half - 4 * index : 4 * index - half;
    return std::ldexp(static_cast<double>(numerator), -level);
}

bool strictlyMonotone(const double *values, std::size_t count, bool increasing)
{
    // The comparisons are negated so that a NaN, for which both are false, counts as a failure.
    // Fewer than two values pass.
    for (std::size_t i = 1; i < count; ++i)
        if (increasing ? !(values[i - 1] < values[i]) : !(values[i - 1] > values[i]))
            return false;
    return true;
}

// The tile's columns and rows as the render driver forms them.
bool tileHasDistinctCoordinates(const TileAddress &tile)
{
    const PictureParams p = tilePicture(tile);
    // Lives to the end of the function, so the steps, the columns and the rows are all formed
    // under it.
    const x87::ArithmeticModeScope modes;
    const RunSteps steps = computeRunSteps(p.re_min, p.re_max, p.im_min, p.im_max, p.width, p.height);
    if (steps.fault != FpFault::None)
        return false;
    const FastRowPlan plan(RowParams{p.kind, 1, p.re_c, p.im_c, p.re_min, steps.dx, p.width});
    // Rows start at im_max and go down, hence the decreasing order asked for below; their number
    // is checked before they are compared.
    const RowPositions rows = rowPositions(p.im_max, steps.dy, p.height);
    return plan.columnFlags() == 0 && strictlyMonotone(plan.columns().data(), std::size_t(kTileSide), true)
           && rows.ys.size() == std::size_t(kTileSide) && strictlyMonotone(rows.ys.data(), rows.ys.size(), false);
}

// A deep tile's L, X or Y in its one way of writing: digits of the base
// without leading zeros (a lone "0" for zero).
bool canonicalDigits(std::string_view text, std::string_view digits)
{
    return !text.empty() && text.find_first_not_of(digits) == std::string_view::npos
           && (text.size() == 1 || text.front() != '0');
}

constexpr std::string_view kDecimalDigits = "0123456789";
constexpr std::string_view kHexDigits = "0123456789abcdef";

// Whether a canonical hexadecimal number is below 2^level.
bool hexBelowPowerOfTwo(std::string_view hex, std::int32_t level)
{
    // Deep levels go far beyond 64 bits, so the number is compared by its length and first digit,
    // which holds only without leading zeros. Level 5: 2^5 - 1 is 1f, two digits, and one bit is
    // left for the first, so "1f" passes and "20" does not. At level 0 the length allowed is 0 and
    // only "0" passes.
    if (hex == "0")
        return true;
    const std::size_t digits = (static_cast<std::size_t>(level) + 3) / 4;  // of 2^level - 1
    if (hex.size() != digits)
        return hex.size() < digits;
    const int rest = level % 4;  // the bits of the first digit, 0 for all four
    return rest == 0 || static_cast<int>(kHexDigits.find(hex.front())) < (1 << rest);
}

// The reals before L/X/Y, shared by both kinds of tile: kind, iterations, c, paint.
std::optional<PathRefusal> readPictureFields(const std::vector<std::string_view> &parts, const TileLimits &limits,
                                             TileAddress &tile)
{
    // Expects the kind at index 0 and the paint at index 3. The tile is filled as the fields are
    // read, so after a refusal it is half set and the callers drop it.
    const auto kind = kindNamed(parts[0]);
    if (!kind)
        return refuse(404, "unknown kind " + shown(parts[0]) + " (julia, mandelbrot2 or mandelbrot3)");
    tile.kind = *kind;

    const auto iterations = parseInt32(parts[1]);
    if (!iterations)
        return refuse(400, "invalid iteration count " + shown(parts[1]) + " (a whole 32-bit number)");
    if (*iterations > limits.maxIterations)
        return refuse(400, "iteration count " + std::to_string(*iterations) + " above this server's limit of "
                               + std::to_string(limits.maxIterations));
    tile.iterations = *iterations;

    const auto c = parseReals<2>(parts[2], ',');
    if (!c)
        return refuse(400, "invalid c " + shown(parts[2]) + " (RE,IM)");
    tile.re_c = (*c)[0];
    tile.im_c = (*c)[1];

    // For "grey" the paint stays empty, which is how the rest of the code tells grey from three
    // factors.
    if (parts[3] != "grey") {
        const auto factors = parseReals<3>(parts[3], ',');
        if (!factors)
            return refuse(400, "invalid paint " + shown(parts[3]) + " (grey or RED,GREEN,BLUE)");
        tile.paint = PaintFactors{(*factors)[0], (*factors)[1], (*factors)[2]};
    }
    return std::nullopt;
}

std::variant<TileAddress, PathRefusal> parseDeepTilePath(std::string_view path, const TileLimits &limits)
{
    // The path arrives without "/v1/deep/": the escape bound, the four picture fields, then L, X
    // and Y at 5, 6 and 7.
    const std::vector<std::string_view> parts = segments(path, 8);
    if (parts.size() != 8)
        return refuse(404, "no such tile: the path is /v1/deep/ESCAPE/KIND/ITERATIONS/RE_C,IM_C/PAINT/L/X/Y.png");
    TileAddress tile;
    DeepTileIndex index;
    const auto escape = parseReal(parts[0]);
    if (!escape)
        return refuse(400, "invalid escape bound " + shown(parts[0]) + " (a number)");
    // Written with negations so that NaN is refused too. Infinity fails the upper bound, while
    // 2^128 itself is accepted.
    if (!(*escape > 0) || !(*escape <= 0x1p128))
        return refuse(400, "the escape bound must be a number above 0 and at most 2^128, not " + shown(parts[0]));
    index.escape = *escape;
    // Without the escape bound the kind is back at index 0, where readPictureFields looks for it.
    const std::vector<std::string_view> picture(parts.begin() + 1, parts.end());
    if (auto refusal = readPictureFields(picture, limits, tile))
        return *refusal;
    // Only a Julia set's c is held to this bound; again the negated form also catches NaN.
    if (tile.kind == kJulia && (!(std::fabs(tile.re_c) < 0x1p62) || !(std::fabs(tile.im_c) < 0x1p62)))
        return refuse(400, "c must be a finite number below 2^62 in size for a deep tile");

    const std::string_view levelText = parts[5];
    // The limit of five characters comes before stol, so the number is at most 99999 and the
    // conversion can neither overflow nor throw. A level such as 15001 passes here and is refused
    // by the next test.
    if (!canonicalDigits(levelText, kDecimalDigits) || levelText.size() > 5)
        return refuse(404, "no deep level " + shown(levelText) + ": deep levels are 0 to "
                               + std::to_string(kDeepestDeepLevel) + ", in digits without leading zeros");
    tile.level = static_cast<std::int32_t>(std::stol(std::string(levelText)));
    if (tile.level > kDeepestDeepLevel)
        return refuse(404, "no deep level " + std::to_string(tile.level) + ": the deepest is "
                               + std::to_string(kDeepestDeepLevel) + ", whose paths still fit 8 KiB");

    std::string_view yText = parts[7];
    if (!yText.ends_with(kTileSuffix))
        return refuse(404, "no such tile: tiles are .png");
    // A last part of just ".png" leaves an empty text, which canonicalDigits refuses.
    yText.remove_suffix(kTileSuffix.size());
    const std::string_view xText = parts[6];
    for (const std::string_view text : {xText, yText})
        if (!canonicalDigits(text, kHexDigits))
            return refuse(404, "no such tile " + shown(text) + ": a deep tile's X and Y are lowercase hexadecimal "
                                   "without leading zeros");
    // Needs both texts canonical, as the loop above made sure, and the level within its range.
    if (!hexBelowPowerOfTwo(xText, tile.level) || !hexBelowPowerOfTwo(yText, tile.level))
        return refuse(404, "no tile " + shown(xText) + "/" + shown(yText) + " at level " + std::to_string(tile.level)
                               + " (below 2^" + std::to_string(tile.level) + ")");
    // The views point into the caller's path, so the digits are copied for the tile to outlive it.
    // The tile's own x and y stay 0.
    index.x = std::string(xText);
    index.y = std::string(yText);
    tile.deep = std::move(index);
    return tile;
}

} // namespace

// For ordinary tiles only: it reads x and y, which a deep tile leaves at 0. Level 1, X 1, Y 0
// gives re 0 to 2 and im 0 to 2.
PictureParams tilePicture(const TileAddress &tile)
{
    PictureParams p;
    p.kind = tile.kind;
    p.iterations = tile.iterations;
    p.re_c = tile.re_c;
    p.im_c = tile.im_c;
    p.re_min = edge(tile.x, tile.level, false);
    p.re_max = edge(tile.x + 1, tile.level, false);
    // Y grows downwards, so the lower bound comes from the next index. Neighbouring tiles get
    // their common edge from the same call and so agree on it to the last bit.
    p.im_min = edge(tile.y + 1, tile.level, true);
    p.im_max = edge(tile.y, tile.level, true);
    p.width = kTileSide;
    p.height = kTileSide;
    return p;
}

bool levelHasDistinctCoordinates(std::int32_t level)
{
    // Checked before the shift below, and it also makes the search in deepestTileLevel end, at
    // level 59 at the latest.
    if (level < 0 || level >= kLevelSearchEnd)
        return false;
    // The four corner tiles reach out to -2 and 2, where doubles lie furthest apart. At level 0
    // the last index is 0 and all four are the same tile.
    const std::int64_t last = (std::int64_t(1) << level) - 1;
    for (const std::int64_t x : {std::int64_t(0), last})
        for (const std::int64_t y : {std::int64_t(0), last}) {
            TileAddress tile;
            tile.kind = kMandelbrot2;
            tile.level = level;
            tile.x = x;
            tile.y = y;
            if (!tileHasDistinctCoordinates(tile))
                return false;
        }
    return true;
}

std::int32_t deepestTileLevel()
{
    // A local static is initialised once even when several threads arrive together; the others
    // wait for it. The search stops at the first level that fails, and level 0 is taken as good
    // without a test.
    static const std::int32_t deepest = [] {
        std::int32_t level = 0;
        while (levelHasDistinctCoordinates(level + 1))
            ++level;
        return level;
    }();
    return deepest;
}

std::variant<TileAddress, PathRefusal> parseTilePath(std::string_view path, const TileLimits &limits)
{
    if (!path.starts_with(kVersionPrefix))
        return refuse(404, "no such page: " + shown(path));
    path.remove_prefix(kVersionPrefix.size());
    // Deep paths leave here, before the segments are counted, since they have one more.
    if (path.starts_with(kDeepPrefix))
        return parseDeepTilePath(path.substr(kDeepPrefix.size()), limits);
    const std::vector<std::string_view> parts = segments(path, 7);
    if (parts.size() != 7)
        return refuse(404, "no such tile: the path is /v1/KIND/ITERATIONS/RE_C,IM_C/PAINT/L/X/Y.png");

    TileAddress tile;
    if (auto refusal = readPictureFields(parts, limits, tile))
        return *refusal;

    // The level is settled before X and Y are read, because readIndex shifts by it and relies on
    // its range.
    const auto level = parseInt32(parts[4]);
    if (!level || *level < 0)
        return refuse(400, "invalid level " + shown(parts[4]) + " (0 to " + std::to_string(deepestTileLevel()) + ")");
    if (*level > deepestTileLevel())
        return refuse(404, "no level " + std::to_string(*level) + ": the deepest is "
                               + std::to_string(deepestTileLevel())
                               + ", where the columns of a tile are the nearest distinct reals");
    tile.level = *level;

    std::string_view yText = parts[6];
    if (!yText.ends_with(kTileSuffix))
        return refuse(404, "no such tile: tiles are .png");
    yText.remove_suffix(kTileSuffix.size());
    const IndexReading x = readIndex(parts[5], tile.level);
    const IndexReading y = readIndex(yText, tile.level);
    // Invalid is tested for both before Outside for either, so a path with a negative X and a Y
    // that is too large gets 400, not 404.
    if (x.kind == IndexReading::Kind::Invalid || y.kind == IndexReading::Kind::Invalid)
        return refuse(400, "invalid tile " + shown(parts[5]) + "/" + shown(yText) + " (whole numbers from 0)");
    if (x.kind == IndexReading::Kind::Outside || y.kind == IndexReading::Kind::Outside)
        return refuse(404, "no tile " + shown(parts[5]) + "/" + shown(yText) + " at level "
                               + std::to_string(tile.level) + " (0 to "
                               + std::to_string((std::int64_t(1) << tile.level) - 1) + ")");
    tile.x = x.value;
    tile.y = y.value;
    return tile;
}

// Built from the values read and not from the path, so an X written "+007" comes out as "7". The
// version prefix and ".png" are left out.
std::string canonicalTileText(const TileAddress &tile)
{
    std::string text = tile.deep ? "deep/" + exactRealText(tile.deep->escape) + "/" : std::string();
    text += kindName(tile.kind) + "/" + std::to_string(tile.iterations) + "/" + exactRealText(tile.re_c)
                       + "," + exactRealText(tile.im_c) + "/";
    if (tile.paint)
        text += exactRealText(tile.paint->red) + "," + exactRealText(tile.paint->green) + ","
                + exactRealText(tile.paint->blue);
    else
        text += "grey";
    text += "/" + std::to_string(tile.level) + "/";
    // A deep X and Y can go in as they stand, for the parser accepts just one spelling of each.
    if (tile.deep)
        return text + tile.deep->x + "/" + tile.deep->y;
    return text + std::to_string(tile.x) + "/" + std::to_string(tile.y);
}

} // namespace moravel::serve
