#pragma once

// The Paint job without a window, one row at a time: each channel the grey
// level times its factor, wrapped to 8 bits, through the same core calls as
// the window.
//
// The window colours column by column from the left, each column from the
// top, and stops at the first pixel that faults. Rows arrive here from the
// top, so the painter keeps the leftmost faulting column seen so far (the
// topmost pixel in it): a later row can only win with a column further left.
// Once all rows are seen, that pixel's fault is the window's first one.

#include "cli/render_options.h"
#include "core/fp_fault.h"

#include <array>
#include <cstdint>
#include <limits>

namespace moravel::cli {

class RowPainter {
public:
    RowPainter(const PaintFactors &factors, std::int32_t width);

    // The row's grey levels as red, green, blue bytes (3 * width of them),
    // noting its faulting pixels. Once a fault is known, the colours no
    // longer matter (no file is written) and only the faults are looked for.
    void paintRow(const std::uint8_t *levels, std::uint8_t *rgb);

    // The window's first fault among the rows painted so far, the division
    // by the width before the first pixel included; None when there is none.
    FpFault fault() const { return m_scaleFault != FpFault::None ? m_scaleFault : m_pixelFault; }

private:
    std::int32_t m_width;
    std::array<std::array<std::uint8_t, 3>, 256> m_colour{};
    std::array<FpFault, 256> m_levelFault{};
    bool m_anyLevelFaults = false;
    FpFault m_scaleFault = FpFault::None;
    FpFault m_pixelFault = FpFault::None;
    std::int32_t m_faultColumn = std::numeric_limits<std::int32_t>::max();
};

} // namespace moravel::cli
