#include "cli/colourise.h"

#include "core/colour.h"
#include "core/x87_control.h"

namespace moravel::cli {

RowPainter::RowPainter(const PaintFactors &factors, std::int32_t width) : m_width(width)
{
    const x87::ArithmeticModeScope modes;
    // The window divides by the width for its progress bar before anything else.
    m_scaleFault = paintScale(width).fault;
    // A pixel's colour depends on its grey level alone, so the 256 possible
    // results are worked out once through the core and looked up after that.
    for (int g = 0; g < 256; ++g) {
        const ColourResult c = colourPixel(std::uint8_t(g), factors.red, factors.green, factors.blue);
        m_levelFault[g] = c.fault;
        m_anyLevelFaults = m_anyLevelFaults || c.fault != FpFault::None;
        m_colour[g] = {c.r, c.g, c.b};
    }
}

void RowPainter::paintRow(const std::uint8_t *levels, std::uint8_t *rgb)
{
    if (m_anyLevelFaults) {
        for (std::int32_t x = 0; x < m_width && x < m_faultColumn; ++x)
            if (m_levelFault[levels[x]] != FpFault::None) {
                m_faultColumn = x;
                m_pixelFault = m_levelFault[levels[x]];
                break;
            }
    }
    if (fault() != FpFault::None)
        return;
    for (std::int32_t x = 0; x < m_width; ++x, rgb += 3) {
        const auto &colour = m_colour[levels[x]];
        rgb[0] = colour[0];
        rgb[1] = colour[1];
        rgb[2] = colour[2];
    }
}

} // namespace moravel::cli
