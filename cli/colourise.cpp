#include "cli/colourise.h"

#include "engine/core/colour.h"
#include "engine/core/x87_control.h"

#include <array>
#include <limits>

namespace moravel::cli {

namespace {

struct ColourTable {
    std::array<std::uint32_t, 256> pixel{};
    std::array<FpFault, 256> fault{};
    bool anyFault = false;
};

// A pixel's colour depends on its grey level alone, so the 256 possible
// results are worked out once through the core and looked up after that.
ColourTable colourTable(const PaintFactors &factors)
{
    ColourTable table;
    for (int g = 0; g < 256; ++g) {
        const ColourResult c = colourPixel(std::uint8_t(g), factors.red, factors.green, factors.blue);
        table.fault[g] = c.fault;
        table.anyFault = table.anyFault || c.fault != FpFault::None;
        table.pixel[g] = 0xFF000000u | (std::uint32_t(c.r) << 16) | (std::uint32_t(c.g) << 8) | c.b;
    }
    return table;
}

// The fault of the leftmost failing pixel, the topmost one in that column.
FpFault firstFaultInColumnOrder(const GreyPicture &grey, const ColourTable &table)
{
    std::int32_t firstColumn = std::numeric_limits<std::int32_t>::max();
    FpFault fault = FpFault::None;
    for (std::int32_t y = 0; y < grey.height; ++y) {
        const std::uint8_t *levels = grey.row(y);
        // Rows go downwards, so a later row only wins with a column further left.
        for (std::int32_t x = 0; x < grey.width && x < firstColumn; ++x)
            if (table.fault[levels[x]] != FpFault::None) {
                firstColumn = x;
                fault = table.fault[levels[x]];
            }
    }
    return fault;
}

} // namespace

FpFault colourisePicture(const GreyPicture &grey, const PaintFactors &factors, ColourPicture &colour)
{
    const x87::ArithmeticModeScope modes;
    // The window divides by the width for its progress bar before anything else.
    const PaintScale scale = paintScale(grey.width);
    if (scale.fault != FpFault::None)
        return scale.fault;

    const ColourTable table = colourTable(factors);
    if (table.anyFault)
        if (const FpFault fault = firstFaultInColumnOrder(grey, table); fault != FpFault::None)
            return fault;

    colour.width = grey.width;
    colour.height = grey.height;
    colour.pixels.resize(grey.levels.size());
    for (std::size_t i = 0; i < grey.levels.size(); ++i)
        colour.pixels[i] = table.pixel[grey.levels[i]];
    return FpFault::None;
}

} // namespace moravel::cli
