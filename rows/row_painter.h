#pragma once

// Painting a grey picture: each channel the grey level times its factor,
// wrapped to 8 bits (core/colour.h). A pixel's colour depends on its grey
// level alone, so a paint is worked out once for the 256 levels, through the
// core, and looked up after that: by the window's Paint job column by column,
// and by the programs without a window row by row.

#include "core/fp_fault.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace moravel {

// The Paint factors of the three channels.
struct PaintFactors {
    double red = 0;
    double green = 0;
    double blue = 0;
};

// The colour and the fault of every grey level under one paint.
class LevelColours {
public:
    explicit LevelColours(const PaintFactors &factors);

    const std::array<std::uint8_t, 3> &colour(std::uint8_t level) const { return m_colour[level]; }
    FpFault fault(std::uint8_t level) const { return m_fault[level]; }
    // Whether any level faults: otherwise no pixel needs its fault looked up.
    bool anyFaults() const { return m_anyFaults; }

private:
    std::array<std::array<std::uint8_t, 3>, 256> m_colour{};
    std::array<FpFault, 256> m_fault{};
    bool m_anyFaults = false;
};

// The window's Paint, one row at a time from the top.
//
// The window colours column by column from the left, each column from the
// top, and stops at the first pixel that faults. Rows arrive here from the
// top, so the painter keeps the leftmost faulting column seen so far (the
// topmost pixel in it): a later row can only win with a column further left.
// Once all rows are seen, that pixel's fault is the window's first one.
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
    LevelColours m_colours;
    FpFault m_scaleFault = FpFault::None;
    FpFault m_pixelFault = FpFault::None;
    std::int32_t m_faultColumn = std::numeric_limits<std::int32_t>::max();
};

// The rows a picture file takes, one whole committed row at a time: the
// grey levels as they are, or painted. A Paint fault means no file, so once
// one is known the rows are only looked at for the faults: nothing more is
// given to write, and paintFault() tells the window's first one at the end.
class FileRows {
public:
    FileRows(const std::optional<PaintFactors> &paint, std::int32_t width);

    // The row's bytes for the file (width grey levels, or 3 * width colour
    // bytes, valid until the next call), or null once a Paint fault is known.
    const std::uint8_t *row(const std::uint8_t *levels);

    FpFault paintFault() const { return m_painter ? m_painter->fault() : FpFault::None; }

private:
    std::optional<RowPainter> m_painter;
    std::vector<std::uint8_t> m_rgb;
};

} // namespace moravel
