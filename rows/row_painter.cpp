/*
 * Turns rows of grey levels into bytes for a picture file. Colours and faults are worked out on
 * construction, so painting a row is only lookups. A fault stays known, and no later row yields
 * painted bytes.
 */
#include "rows/row_painter.h"

#include "core/colour.h"
#include "core/x87_control.h"

namespace moravel {

LevelColours::LevelColours(const PaintFactors &factors)
{
    const x87::ArithmeticModeScope modes;
    for (int g = 0; g < 256; ++g) {
        const ColourResult c = colourPixel(std::uint8_t(g), factors.red, factors.green, factors.blue);
        m_fault[g] = c.fault;
        m_anyFaults = m_anyFaults || c.fault != FpFault::None;
        m_colour[g] = {c.r, c.g, c.b};
    }
}

RowPainter::RowPainter(const PaintFactors &factors, std::int32_t width) : m_width(width), m_colours(factors)
{
    const x87::ArithmeticModeScope modes;
    // The window divides by the width for its progress bar before anything else.
    m_scaleFault = paintScale(width).fault;
}

void RowPainter::paintRow(const std::uint8_t *levels, std::uint8_t *rgb)
{
    if (m_colours.anyFaults()) {
        // With a fault kept at column 5, later rows are checked in columns 0 to 4 only, so a tie
        // keeps the upper row's fault.
        for (std::int32_t x = 0; x < m_width && x < m_faultColumn; ++x)
            if (m_colours.fault(levels[x]) != FpFault::None) {
                m_faultColumn = x;
                m_pixelFault = m_colours.fault(levels[x]);
                break;
            }
    }
    // Leaves rgb unwritten, for every row if the scale faulted.
    if (fault() != FpFault::None)
        return;
    for (std::int32_t x = 0; x < m_width; ++x, rgb += 3) {
        const auto &colour = m_colours.colour(levels[x]);
        rgb[0] = colour[0];
        rgb[1] = colour[1];
        rgb[2] = colour[2];
    }
}

FileRows::FileRows(const std::optional<PaintFactors> &paint, std::int32_t width)
{
    if (paint) {
        m_painter.emplace(*paint, width);
        m_rgb.resize(std::size_t(width) * 3);
    }
}

const std::uint8_t *FileRows::row(const std::uint8_t *levels)
{
    // Unpainted, the result is the caller's own buffer, not a copy.
    if (!m_painter)
        return levels;
    m_painter->paintRow(levels, m_rgb.data());
    // Asked after painting, since this very row may hold the first fault.
    return m_painter->fault() == FpFault::None ? m_rgb.data() : nullptr;
}

} // namespace moravel
