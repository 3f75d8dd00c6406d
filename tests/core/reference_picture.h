#pragma once

// A whole grey picture the way the Count job computes it with the plain row
// loop: rows from the top, y advanced after every row, stopping at the first
// fault. The reference that the faster paths are compared with.

#include "engine/render_core.h"

#include <cstdint>
#include <vector>

namespace moravel::test {

struct View {
    std::int32_t kind = kJulia;
    double reMin = -1.4, reMax = 1.4, imMin = -1.4, imMax = 1.4;
    double reC = 0.104945, imC = 0.788569;
    std::int32_t iterations = 100;
    std::int32_t width = 380, height = 380;
};

struct Picture {
    std::vector<std::uint8_t> levels;   // width x height, row by row; 0xAB where nothing was written
    std::int32_t rows = 0;              // rows fully written
    RowOutcome last;                    // outcome of the row that ended the picture
    FpFault fault = FpFault::None;      // the fault that ended it, if any
    bool failedInAdvance = false;       // the fault came from moving y to the next row
};

inline Picture referencePicture(const View &v)
{
    Picture p;
    const RunSteps steps = computeRunSteps(v.reMin, v.reMax, v.imMin, v.imMax, v.width, v.height);
    if (steps.fault != FpFault::None) {
        p.fault = steps.fault;
        return p;
    }
    p.levels.assign(std::size_t(v.width) * std::size_t(v.height), 0xAB);
    const RowSpec spec{v.kind, v.iterations, v.reC, v.imC, v.reMin, steps.dx, v.width};
    double y = v.imMax;
    for (std::int32_t i = 0; i < v.height; ++i) {
        p.last = renderRow(spec, y, p.levels.data() + std::size_t(i) * std::size_t(v.width));
        if (p.last.fault != FpFault::None) {
            p.fault = p.last.fault;
            return p;
        }
        ++p.rows;
        const StoredValue next = advanceRow(y, steps.dy);
        if (next.fault != FpFault::None) {
            p.fault = next.fault;
            p.failedInAdvance = true;
            return p;
        }
        y = next.value;
    }
    return p;
}

// FNV-1a over the bytes: any changed rounding shows as a different value.
inline std::uint64_t fingerprint(const std::vector<std::uint8_t> &bytes)
{
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (std::uint8_t b : bytes)
        h = (h ^ b) * 0x100000001b3ULL;
    return h;
}

} // namespace moravel::test
